#include "app/ProgressText.h"

#include <QStringList>
#include <algorithm>

#include "app/UiText.h"
#include "firmware/FirmFile.h"

namespace orvane {

namespace {
// Between the parts of the line; the same in every language.
const QString SEPARATOR = QStringLiteral("  \u00B7  ");
}  // namespace

QString PhaseText(const UpdateProgress& progress) {
    switch (progress.phase) {
        case UpdatePhase::SwitchingToUpdateMode:
            return LoadText(IDS_PHASE_SWITCHING);
        case UpdatePhase::WaitingForDevice:
            return LoadText(IDS_PHASE_WAITING);
        case UpdatePhase::Preparing:
            return LoadText(IDS_PHASE_PREPARING);
        case UpdatePhase::Writing:
            return LoadText(IDS_PHASE_WRITING)
                .arg(QString::fromLatin1(FirmKindName(progress.componentKind)),
                     QString::number(progress.componentIndex + 1),
                     QString::number(progress.componentCount));
        case UpdatePhase::SwitchingBack:
            return LoadText(IDS_PHASE_SWITCHING_BACK);
        case UpdatePhase::Idle:
        case UpdatePhase::Finished:
            break;
    }
    return {};
}

QString TimeLeftText(int32_t seconds) {
    const QString clock =
        QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return LoadText(IDS_TIME_LEFT).arg(clock);
}

QString ProgressLineText(const UpdateProgress& progress) {
    QStringList parts{QStringLiteral("%1%").arg(std::min<uint32_t>(progress.position, 100))};
    if (const QString phase = PhaseText(progress); !phase.isEmpty()) parts << phase;
    if (progress.secondsLeft >= 0) parts << TimeLeftText(progress.secondsLeft);
    return parts.join(SEPARATOR);
}

}  // namespace orvane
