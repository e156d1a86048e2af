// The texts and the embedded resources are two libraries side by side: the words never
// reach for the program's image or licences.
#include "resources/Resources.h"
