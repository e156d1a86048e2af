#include "platform/Files.h"

#include <fcntl.h>

namespace orvane {

int OpenForWriting(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
}

}  // namespace orvane
