/*
 * Picks the Windows advice that NoPermissionWords puts into its sentence.
 */
#include "texts/SystemAdvice.h"

#include "texts/TextIds.h"

namespace orvane {

uint32_t NoPermissionAdviceId() { return IDS_NO_PERMISSION_ADVICE_WINDOWS; }

}  // namespace orvane
