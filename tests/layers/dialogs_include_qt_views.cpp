// The dialog core tells its views what to show; it never knows them.
#include "app/qt/CMainDlg.h"
