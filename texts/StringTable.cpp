/*
 * Holds the program's texts in one compile-time table and looks them up by number. A number
 * carries both the text and the language, so a lookup splits it, finds the row by binary search
 * and then picks the column of the language whose offset matches. The table and the LANGUAGES
 * array must agree in column order, and the search relies on sorted rows; static assertions check
 * the row order and that no text is blank, so a bad edit stops the build.
 */
#include "texts/StringTable.h"

#include <algorithm>
#include <array>

namespace orvane {
namespace {

// Each base number with its texts, one per language of LANGUAGES: English, Japanese,
// Simplified Chinese.
// clang-format off
constexpr auto STRING_TABLE = std::to_array<StringTableRow>({
    {501, {"&About ORVANE-12 FW-Updater", "ORVANE-12 FW-Updaterについて(&A)", "关于 ORVANE-12 FW-Updater(&A)"}},
    {502, {"ORVANE-12", "ORVANE-12", "ORVANE-12"}},
    {503, {" FW-", " FW-", " FW-"}},
    {504, {"Updater", "Updater", "Updater"}},
    {505, {"ORVANE-12 Firmware updating...", "ORVANE-12 ファームウェア アップデート中...", "ORVANE-12 固件正在更新..."}},
    {506, {"ORVANE-12 Licensing Agreement", "ORVANE-12 使用許諾契約", "ORVANE-12 许可协议"}},
    {507, {"About ORVANE-12 FW-Updater", "ORVANE-12 FW-Updaterについて", "关于 ORVANE-12 FW-Updater"}},
    {599, {"OK", "OK", "确定"}},
    {600, {"Close", "閉じる", "关闭"}},
    {601, {"Cancel", "キャンセル", "取消"}},
    {602, {"Accept all terms of the license agreement", "使用許諾契約の全条項に同意します", "接受许可协议的所有条款"}},
    {603, {"Don't accept the license agreement", "使用許諾契約の条項に同意しません", "不接受许可协议"}},
    {604, {"ORVANE-12 Firmware will be updated.", "ORVANE-12のファームウエアを更新します。", "ORVANE-12 的固件将更新。"}},
    {605, {"Current version", "現在のバージョン", "当前版本"}},
    {606, {"Updated version", "更新後のバージョン", "更新后的版本"}},
    {607, {"&Start", "開始(&S)", "开始(&S)"}},
    {4000, {"After closing all applications using ORVANE-12, press the \"Start\" button.", "ORVANE-12を使用している全てのアプリケーションを終了してから、「開始」ボタンを押してください。", "关闭使用 ORVANE-12 的所有应用程序后，按“开始”按钮。"}},
    {4001, {"Connect ORVANE-12 to USB port.", "USBポートにORVANE-12を接続してください。", "将 ORVANE-12 连接到 USB 端口。"}},
    {4002, {"!!! DON'T DISCONNECT THE ORVANE-12 FROM THE USB PORT !!!", "!!! USBポートからORVANE-12を抜かないでください !!!", "!!! 不要断开 ORVANE-12 与 USB 端口的连接 !!!"}},
    {4003, {"No update needed. \r\n\r\nStart update?", "更新の必要はありません。\r\n\r\n更新しますか？", "无需更新。\r\n\r\n开始更新？"}},
    {4004, {"Updating...", "書き込み中...", "正在更新..."}},
    {4005, {"Firmware has been updated.", "ファームウェアの書き込みが正常に終了しました。", "固件已更新。"}},
    {4006, {"Failed to update firmware.", "ファームウェアの書き込みに失敗しました。", "固件更新失败。"}},
    {4010, {"ORVANE-12 is connected, but this user may not open it. %1", "ORVANE-12は接続されていますが、このユーザーには開く権限がありません。%1", "ORVANE-12 已连接，但当前用户无权打开它。%1"}},
    {4011, {"ORVANE-12 is in use by another program (%1). Close it, then wait.", "ORVANE-12は他のプログラム（%1）が使用中です。閉じてからお待ちください。", "ORVANE-12 正被其他程序（%1）使用。请关闭它，然后等待。"}},
    {4012, {"See the udev rule and \"man orvane12-cli\".", "udevルールと「man orvane12-cli」を確認してください。", "请查看 udev 规则和“man orvane12-cli”。"}},
    {4013, {"Close any call or meeting app, then replug it.", "通話・会議アプリを閉じてから、抜き差ししてください。", "请关闭通话或会议应用，然后重新插拔。"}},
    {4100, {"switching to update mode", "アップデートモードに切り替え中", "正在切换到更新模式"}},
    {4101, {"waiting for the speakerphone", "ORVANE-12を待っています", "正在等待 ORVANE-12"}},
    {4102, {"preparing", "準備中", "正在准备"}},
    {4103, {"writing %1 (%2 of %3)", "%1を書き込み中（%2/%3）", "正在写入 %1（%2/%3）"}},
    {4104, {"switching back", "通常モードに切り替え中", "正在切换回正常模式"}},
    {4105, {"%1 left", "残り %1", "剩余 %1"}},
    {5000, {"ORVANE-12 FW-Updater is already running.", "ORVANE-12 FW-Updaterは既に起動しています。", "ORVANE-12 FW-Updater 已经运行。"}},
    {5001, {"Cannot find ORVANE-12.\r\nCheck your connection and try again.", "ORVANE-12が見つかりません。\r\n接続を確認してから再度実行してください。", "找不到 ORVANE-12。\r\n请检查连接并重试。"}},
    {5002, {"Failed to format the updating firmware.", "アップデートするファームウェアの初期化に失敗しました。", "无法格式化更新固件。"}},
});
// clang-format on

static_assert(std::is_sorted(STRING_TABLE.begin(), STRING_TABLE.end(),
                             [](const StringTableRow& a, const StringTableRow& b) {
                                 return a.id < b.id;
                             }),
              "lookup needs the rows in ascending order");
// A row written with fewer texts than there are languages still compiles, its remaining views
// being empty, so the check for empty texts is what catches a translation left out, for instance
// after a language is added to LANGUAGES.
static_assert(std::all_of(STRING_TABLE.begin(), STRING_TABLE.end(),
                          [](const StringTableRow& row) {
                              // A row numbered at or above the span could not be found, since the
                              // lookup reduces each number to a remainder below it.
                              return row.id < TEXT_NUMBER_SPAN &&
                                     std::none_of(row.texts.begin(), row.texts.end(),
                                                  [](std::string_view t) { return t.empty(); });
                          }),
              "every base number below the span, with a text in every language");

}  // namespace

std::string_view FindStringResource(uint32_t id) {
    // For 14103 the base is 4103 and the offset 10000, which selects the Japanese text of the
    // writing phase.
    const uint32_t base = id % TEXT_NUMBER_SPAN;
    const uint32_t offset = id - base;
    // Yields the first row whose number is not below base, which need not be equal: 4007 lands on
    // row 4010, and 5003 on the end.
    const auto row =
        std::lower_bound(STRING_TABLE.begin(), STRING_TABLE.end(), base,
                         [](const StringTableRow& r, uint32_t wanted) { return r.id < wanted; });
    // The end test has to come first, because the end iterator must not be dereferenced.
    if (row == STRING_TABLE.end() || row->id != base) {
        return {};
    }
    // Bound by reference because LanguageColumn subtracts the address of LANGUAGES from that of
    // its argument; a copy would lie outside the array and give no valid column.
    for (const Language& language : LANGUAGES) {
        if (language.textOffset == offset) {
            return row->texts[LanguageColumn(language)];
        }
    }
    // The base number exists but no language has this offset, as with 30501, whose offset is
    // 30000. There is no fallback to English here.
    return {};
}

// The span refers to the constant table itself, which lives as long as the program, so callers may
// keep it.
std::span<const StringTableRow> StringTableRows() { return STRING_TABLE; }

}  // namespace orvane
