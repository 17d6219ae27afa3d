// Stand-in until the flight states are built: the def's cruisealt.
#include "units/flight.h"

#include "units/unit_defs.h"

float Units_FlightAltitude(const Unit *, const UnitDef *def) { return def ? float(def->cruisealt) : 0.0f; }
