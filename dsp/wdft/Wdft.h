#pragma once

// The wave-digital element library in one include: one-ports, adaptors, roots and the
// Wright omega approximations the diode roots use.

#include "dsp/wdft/CapacitorT.h"
#include "dsp/wdft/DiodePairT.h"
#include "dsp/wdft/DiodeT.h"
#include "dsp/wdft/IdealVoltageSourceT.h"
#include "dsp/wdft/Omega.h"
#include "dsp/wdft/ResistiveVoltageSourceT.h"
#include "dsp/wdft/ResistorT.h"
#include "dsp/wdft/RootRtypeAdaptor.h"
#include "dsp/wdft/WDFParallelT.h"
#include "dsp/wdft/WDFSeriesT.h"
