// The transfer commands stand on the protocol engine: an include downward compiles.
#include "firmware/FirmwareTransfer.h"
#include "protocol/ProtocolEngine.h"
