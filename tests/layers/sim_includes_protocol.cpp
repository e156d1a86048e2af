// The simulated speakerphone is the protocol's independent peer: it decodes requests with
// its own code, never the program's.
#include "protocol/ProtocolEngine.h"
