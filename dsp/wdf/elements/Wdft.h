#pragma once

// The wave-digital element library in one include: one-ports, adaptors, roots and the
// Wright omega approximations the diode roots use.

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
