// The dialog core is toolkit-free.
#include <QString>
