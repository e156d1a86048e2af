/*
 * Builds the progress line in the current language from an update's position, phase and time left,
 * leaving out the parts that have nothing to say.
 */
#include "app/ProgressText.h"

#include <QStringList>
#include <algorithm>

#include "app/Texts.h"
#include "app/UiText.h"

namespace orvane {

namespace {
// Between the parts of the line; the same in every language.
const QString SEPARATOR = QStringLiteral("  \u00B7  ");
}  // namespace

QString PhaseText(const UpdateProgress& progress) {
    return QString::fromStdString(UpdatePhaseWords(CurrentLanguage(), progress));
}

QString TimeLeftText(int32_t seconds) {
    return QString::fromStdString(TimeLeftWords(CurrentLanguage(), seconds));
}

QString ProgressLineText(const UpdateProgress& progress) {
    QStringList parts{QStringLiteral("%1%").arg(std::min<uint32_t>(progress.position, 100))};
    if (const QString phase = PhaseText(progress); !phase.isEmpty()) parts << phase;
    // Zero seconds still show; only a negative value means no estimate. Position 42 with 65
    // seconds and no phase reads "42%  ·  1:05 left".
    if (progress.secondsLeft >= 0) parts << TimeLeftText(progress.secondsLeft);
    return parts.join(SEPARATOR);
}

}  // namespace orvane
