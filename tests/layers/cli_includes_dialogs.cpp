// The tool shares the texts with the windows, not the windows themselves.
#include "app/core/MainDlgCore.h"
