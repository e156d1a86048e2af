// The protocol sits below the image format: it may not know it.
#include "firmware/FirmFile.h"
