#pragma once

// The wave-digital element templates in one include: one-ports, adaptors, roots and the
// Wright omega approximations the diode roots use.
//
// What they are for now: the circuits in dsp/wdf are written out as closed-form updates of
// their capacitor waves, and these templates build the same circuits as plain wave-digital
// trees, the reference each written-out circuit is tested against (tests/dsp/wdf/elements/).
// The product itself runs only a few pieces of them: the Wright omega function and its table
// (Omega.h, OmegaTable.h) and the diode maths (DiodeConstants.h, diodePairReflection() in
// DiodePairT.h). They use standard C++ and dsp/core alone.

#include "dsp/wdf/elements/CapacitorT.h"
#include "dsp/wdf/elements/DiodePairT.h"
#include "dsp/wdf/elements/DiodeT.h"
#include "dsp/wdf/elements/IdealVoltageSourceT.h"
#include "dsp/wdf/elements/Omega.h"
#include "dsp/wdf/elements/ResistiveVoltageSourceT.h"
#include "dsp/wdf/elements/ResistorT.h"
#include "dsp/wdf/elements/RootRtypeAdaptor.h"
#include "dsp/wdf/elements/WDFParallelT.h"
#include "dsp/wdf/elements/WDFSeriesT.h"
