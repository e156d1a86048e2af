/*
 * Reads the language index and product version for startup, and claims the single-instance lock,
 * which the caller gets as the owner or, on failure, as null.
 */
#include "app/core/AppInstance.h"

#include "platform/Locale.h"
#include "texts/Texts.h"

namespace orvane {

AppIdentity ReadAppIdentity() {
    AppIdentity identity;
    identity.language = LanguageIndexFromLocale(GetUserDefaultLocaleId());
    identity.version = ReadProductVersion(ProgramVersionResource());
    return identity;
}

std::unique_ptr<SingleInstanceLock> TakeSingleInstance(int32_t language,
                                                       const TellAlreadyRunning& tellRunning) {
    auto lock = std::make_unique<SingleInstanceLock>(SINGLE_INSTANCE_NAME);
    switch (lock->Acquire()) {
        case SingleInstanceLock::Status::ACQUIRED:
            return lock;
        // No message is shown here, and the caller gets the same null as for a running copy.
        case SingleInstanceLock::Status::FAILED:
            return nullptr;
        case SingleInstanceLock::Status::ALREADY_EXISTS:
            // An empty tellRunning would throw std::bad_function_call here, before the knock.
            tellRunning(LoadLocalizedString(language, IDS_ALREADY_RUNNING), GetAppTitle(language));
            // Then the running copy shows itself, where the user can see it.
            lock->Knock();
            return nullptr;
    }
    return nullptr;
}

}  // namespace orvane
