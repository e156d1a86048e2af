#include "platform/Files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/win32/WideText.h"

namespace orvane {

int OpenForWriting(const std::string& path) {
    return _wopen(Widen(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
}

}  // namespace orvane
