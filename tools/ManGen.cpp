/*
 * Turns the manual's markup into a Manual and renders that as a roff man page, as plain text or as
 * a C++ header. ParseManual runs a Parser over the lines, which drops what is for the other
 * system, gathers paragraphs and literal blocks into items and collects the summaries. The
 * renderers walk the items in order with a few flags for what came before. They parse the markup
 * of heads and paragraphs again and ignore its errors, so they rely on a Manual that ParseManual
 * returned without an error.
 */
#include "tools/ManGen.h"

#include <algorithm>
#include <charconv>

namespace orvane::mangen {
namespace {

enum class Font { Roman, Bold, Italic };

struct Span {
    Font font;
    std::string text;
};

// Counted in characters as Width does, not in bytes.
constexpr size_t TEXT_WIDTH = 80;
constexpr int TEXT_MARGIN = 2;
constexpr int DEFAULT_TAG_WIDTH = 4;
constexpr int LITERAL_INDENT = 2;

std::string Trim(std::string_view s) {
    const size_t begin = s.find_first_not_of(" \t");
    // Without this return, text of blanks alone would be cut at npos.
    if (begin == std::string_view::npos) {
        return {};
    }
    const size_t end = s.find_last_not_of(" \t");
    return std::string(s.substr(begin, end - begin + 1));
}

// The spans of a piece of markup, adjacent ones of one font joined; empty with why in error
// when the markup does not close.
std::vector<Span> ParseSpans(std::string_view markup, std::string& error) {
    // Backquotes make bold and take everything up to the closing one as it stands, * turns italic
    // on or off, and a backslash makes the next character plain text. "`-o` *FILE*" gives bold
    // "-o", roman " " and italic "FILE". error is written only on a fault, so the caller passes it
    // in empty.
    std::vector<Span> spans;
    const auto add = [&spans](Font font, char c) {
        // A span starts only when a character arrives for it, so no span is ever empty; "**"
        // leaves nothing behind.
        if (spans.empty() || spans.back().font != font) {
            spans.push_back({font, {}});
        }
        spans.back().text += c;
    };
    bool italic = false;
    for (size_t i = 0; i < markup.size(); ++i) {
        const char c = markup[i];
        if (c == '`') {
            const size_t end = markup.find('`', i + 1);
            if (italic) {
                error = "` inside *...*";
                return {};
            }
            if (end == std::string_view::npos || end == i + 1) {
                error = end == i + 1 ? "empty ``" : "` without its closing `";
                return {};
            }
            for (size_t j = i + 1; j < end; ++j) {
                add(Font::Bold, markup[j]);
            }
            // Now at the closing backquote, which the loop's own step passes over.
            i = end;
        } else if (c == '*') {
            italic = !italic;
        } else if (c == '\\') {
            if (i + 1 == markup.size()) {
                error = "\\ at the end of the text";
                return {};
            }
            add(italic ? Font::Italic : Font::Roman, markup[++i]);
        } else {
            add(italic ? Font::Italic : Font::Roman, c);
        }
    }
    if (italic) {
        error = "* without its closing *";
        return {};
    }
    return spans;
}

std::string Plain(const std::vector<Span>& spans) {
    std::string text;
    for (const Span& span : spans) {
        text += span.text;
    }
    return text;
}

// Columns a UTF-8 text takes: one per character.
size_t Width(std::string_view text) {
    size_t width = 0;
    for (const char c : text) {
        // Bytes of the form 10xxxxxx continue a character and do not count, so a letter stored as
        // C3 A9 takes one column. Wide characters count as one too.
        width += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    }
    return width;
}

// ---- roff

// A text for roff in that font: a backslash printed as such; a hyphen in names (bold,
// italic) and a dash standing alone are minus signs, so that they can be typed and searched.
std::string RoffEscape(std::string_view text, Font font) {
    // In roman text the dash in "a - b" and the one in "-1" become minus signs, while "well-known"
    // keeps its hyphen. In bold and italic each hyphen is turned.
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto blank = [&text](size_t at) {
            // Positions outside the text count as blank, so a dash at the very end can stand alone
            // too.
            return at >= text.size() || text[at] == ' ' || text[at] == '\n' || text[at] == '\r';
        };
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-' && (font != Font::Roman ||
                                ((i == 0 || blank(i - 1)) &&
                                 (blank(i + 1) || (text[i + 1] >= '0' && text[i + 1] <= '9'))))) {
            out += "\\-";
        } else {
            out += c;
        }
    }
    return out;
}

char FontLetter(Font font) {
    switch (font) {
        case Font::Bold:
            return 'B';
        case Font::Italic:
            return 'I';
        case Font::Roman:
            break;
    }
    return 'R';
}

// Lines of roff: a control character that would start one is made text.
std::string RoffLines(const std::string& text) {
    // The escape \& prints nothing but keeps roff from seeing the dot or quote in first place: a
    // line ".fi" is printed instead of being run as a request.
    std::string out;
    bool lineStart = true;
    for (const char c : text) {
        if (lineStart && (c == '.' || c == '\'')) {
            out += "\\&";
        }
        out += c;
        lineStart = c == '\n';
    }
    return out;
}

// A paragraph's lines, with the fonts as escapes and each @br a .br request.
std::string RoffText(const std::string& markup) {
    std::string error;
    std::string text;
    // The error is ignored because Parser::EndParagraph has already accepted the same markup.
    for (const Span& span : ParseSpans(markup, error)) {
        const std::string escaped = RoffEscape(span.text, span.font);
        if (span.font == Font::Roman) {
            text += escaped;
        } else {
            // Each span goes back to roman by itself, so roman spans need no escape of their own.
            text += std::string("\\f") + FontLetter(span.font) + escaped + "\\fR";
        }
    }
    std::string lines;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find('\r', at), text.size());
        // RoffLines sees each piece separately and never the .br lines, which it would turn into
        // printed text. "a", a break and "b" give three lines: a, .br and b.
        lines += (at == 0 ? "" : "\n.br\n") + RoffLines(text.substr(at, end - at));
        at = end + 1;
    }
    return lines + "\n";
}

// A macro's arguments are separated by blanks, so one with a blank, or an empty one, goes into
// quotes. A quote in the text itself becomes \(dq so that it does not end the argument.
std::string RoffArgument(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c == '"' ? std::string("\\(dq") : std::string(1, c);
    }
    return text.empty() || text.find(' ') != std::string::npos ? "\"" + out + "\"" : out;
}

// An entry's head as the man macros write it: one font (.B, .I), or two alternating (.BR,
// .BI, ...) with a third set inside an argument of the other ("image [FILE]"). Blanks alone
// between two names go with the one after ("--device PATH").
std::string RoffHead(const std::string& markup) {
    std::string error;
    std::vector<Span> spans;
    for (Span& span : ParseSpans(markup, error)) {
        // "`--device` *PATH*" starts as bold, a roman blank and italic. The blank moves to the
        // front of PATH, which leaves two fonts and a plain .BI line. A blank at the very start of
        // the head has nothing before it and stays.
        if (!spans.empty() && spans.back().font == Font::Roman &&
            spans.back().text.find_first_not_of(' ') == std::string::npos && spans.size() > 1) {
            span.text = spans.back().text + span.text;
            spans.pop_back();
        }
        // Taking a blank away can bring two spans of one font together: "`a` `b`" becomes the
        // single bold text "a b".
        if (!spans.empty() && spans.back().font == span.font) {
            spans.back().text += span.text;
        } else {
            spans.push_back(span);
        }
    }
    if (spans.size() == 1) {
        const std::string text = RoffEscape(spans[0].text, spans[0].font);
        if (spans[0].font == Font::Roman) {
            return RoffLines(text);
        }
        return std::string(".") + FontLetter(spans[0].font) + " " + RoffArgument(text);
    }
    // Entry refuses a head without spans and a single one has returned above, so there are at
    // least two here.
    const Font fonts[2] = {spans[0].font, spans[1].font};
    std::vector<std::string> arguments;
    Font argumentFont = fonts[0];
    for (const Span& span : spans) {
        const std::string text = RoffEscape(span.text, span.font);
        // The macro switches fonts with every argument, so argument n has to be in fonts[n % 2].
        // In "`image` [*FILE*]" the fonts are bold and roman; the italic FILE fits neither turn
        // and goes into the roman argument between \fI and \fR, and "]" joins the same argument.
        // The result is .BR image " [\fIFILE\fR]".
        if (!arguments.empty() && span.font == argumentFont) {
            arguments.back() += text;
        } else if (span.font == fonts[arguments.size() % 2]) {
            arguments.push_back(text);
            argumentFont = span.font;
        } else {
            arguments.back() += std::string("\\f") + FontLetter(span.font) + text + "\\f" +
                                FontLetter(argumentFont);
        }
    }
    std::string line = std::string(".") + FontLetter(fonts[0]) + FontLetter(fonts[1]);
    for (const std::string& argument : arguments) {
        line += " " + RoffArgument(argument);
    }
    return line;
}

std::string RoffLiteral(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        // Escaped as bold although no font is set, so that every hyphen of a command becomes a
        // minus sign and can be copied.
        text += RoffEscape(line, Font::Bold) + "\n";
    }
    return RoffLines(text);
}

// ---- plain text

// The lines of a paragraph's plain text (' ' between words, '\r' a line break), filled to
// the width; the first line starts with firstLine, the others with indent blanks.
void Fill(const std::string& text, const std::string& firstLine, size_t indent,
          std::vector<std::string>& out) {
    std::string line = firstLine;
    // True once the current line holds a word. Until then no blank is put before a word, since the
    // indent or the tag already ends where the text starts.
    bool words = false;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find_first_of(" \r", at), text.size());
        const std::string word = text.substr(at, end - at);
        // Several blanks in a row give empty words, which are skipped, so they shrink to one.
        if (!word.empty()) {
            // A line of 76 columns takes a word of 3, which makes 80, but not one of 4. A word
            // longer than the width is not split and stands on a line of its own.
            if (words && Width(line) + 1 + Width(word) > TEXT_WIDTH) {
                out.push_back(line);
                line = std::string(indent, ' ');
                words = false;
            }
            line += (words ? " " : "") + word;
            words = true;
        }
        if (end < text.size() && text[end] == '\r') {
            out.push_back(line);
            line = std::string(indent, ' ');
            words = false;
        }
        at = end + 1;
    }
    // Drops a last line of indent alone, but keeps a tag that no word followed.
    if (words || line != std::string(indent, ' ')) {
        out.push_back(line);
    }
}

std::string Join(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\n";
    }
    return text;
}

// Handles quotes and backslashes only. That is enough for summaries, whose names and texts come
// from one source line each and hold no line break.
std::string CppString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

// Reads the manual line by line. Each step returns why the source is wrong, or nothing;
// m_faultLine says where, when it is not the line being read.
class Parser {
public:
    explicit Parser(Platform platform) : m_platform(platform) {}

    ParseResult Parse(std::string_view source) {
        ParseResult result;
        std::string why;
        size_t at = 0;
        // Stops at the first fault. A last line without a line feed is read as well, and a final
        // line feed does not open another, empty line.
        while (why.empty() && at < source.size()) {
            const size_t end = std::min(source.find('\n', at), source.size());
            std::string_view line = source.substr(at, end - at);
            at = end + 1;
            // Assumes the fault is in this line; EndParagraph and End set an earlier one when a
            // block began further up.
            m_faultLine = ++m_line;
            // Accepts sources with CR LF line ends. A CR left in would later count as a line
            // break, since paragraphs mark @br with one.
            if (!line.empty() && line.back() == '\r') {
                line.remove_suffix(1);
            }
            why = Line(line);
        }
        // The closing checks make sense only when each line was accepted; after a fault they would
        // replace its message.
        if (why.empty()) {
            why = End();
        }
        if (!why.empty()) {
            result.error = "line " + std::to_string(m_faultLine) + ": " + why;
        } else {
            result.manual = std::move(m_manual);
        }
        return result;
    }

private:
    enum class Only { All, Linux, Windows };

    // Sorts one line by what is open at the moment. The order of the tests matters: system blocks
    // come first, then an open literal block, and only then comments, breaks, text and directives.
    std::string Line(std::string_view line) {
        const std::string trimmed = Trim(line);
        const std::string word = trimmed.substr(0, trimmed.find(' '));
        const std::string rest =
            trimmed.size() > word.size() ? Trim(trimmed.substr(word.size())) : "";
        // Which system a line is for, everywhere (also in a literal block).
        if (word == "@linux" || word == "@windows" || word == "@end") {
            return System(word, rest);
        }
        // Lines for the other system are passed over unchecked but still counted, so the line
        // numbers in messages stay right.
        if ((m_only == Only::Linux && m_platform != Platform::Linux) ||
            (m_only == Only::Windows && m_platform != Platform::Windows)) {
            return {};
        }
        if (m_block.kind == ManualItem::Kind::Literal) {
            if (trimmed == "```") {
                m_manual.items.push_back(std::move(m_block));
                m_block = {};
            } else {
                // Keeps the indent and cuts blanks at the end. For a blank line find_last_not_of
                // gives npos, which plus 1 is 0, so an empty line is stored. Directives other than
                // the three above are plain text in here.
                m_block.lines.emplace_back(line.substr(0, line.find_last_not_of(" \t") + 1));
            }
            return {};
        }
        // Remembers whether the text ran right up to this line. A literal block that opens here is
        // then attached and gets no blank line before it in the plain text.
        const bool afterText = m_textLine;
        m_textLine = false;
        if (word == "@#") {
            // A comment line leaves no trace: the paragraph stays open and a literal block after
            // it is still attached.
            m_textLine = afterText;
            return {};
        }
        if (word == "@br") {
            if (m_block.text.empty()) {
                return "@br outside a paragraph";
            }
            // A CR stands for the break inside the paragraph's text, where a line feed only joins
            // two source lines.
            m_block.text += '\r';
            m_textLine = true;
            return {};
        }
        const bool text = !trimmed.empty() && trimmed[0] != '@' && trimmed != "```";
        if (!text) {
            // Anything that is not text closes the paragraph, so its markup is checked and it is
            // stored before the item that follows it.
            if (std::string why = EndParagraph(); !why.empty()) {
                return why;
            }
        }
        if (trimmed.empty()) {
            return {};
        }
        // While there is no item yet, only @title passes, or @section once there is a title. Every
        // item therefore belongs to a section.
        if (m_manual.items.empty() && word != "@title" &&
            (word != "@section" || m_manual.title.empty())) {
            return "the manual starts with @title, then a @section";
        }
        if (trimmed == "```") {
            m_block = Block(ManualItem::Kind::Literal);
            m_block.attached = afterText;
            return {};
        }
        if (text) {
            // The first line opens the block and so fixes the source line that a markup fault
            // reports.
            if (m_block.text.empty()) {
                m_block = Block(ManualItem::Kind::Paragraph);
            } else if (m_block.text.back() != '\r') {
                m_block.text += '\n';
            }
            m_block.text += trimmed;
            m_textLine = true;
            return {};
        }
        return Directive(word, rest);
    }

    std::string System(const std::string& word, const std::string& rest) {
        if (!rest.empty()) {
            return word + " takes nothing after it";
        }
        if (word == "@end") {
            if (m_only == Only::All) {
                return "@end without @linux or @windows";
            }
            m_only = Only::All;
            return {};
        }
        const Only wanted = word == "@linux" ? Only::Linux : Only::Windows;
        // Only the same system twice is refused. @windows after @linux closes the one block and
        // opens the other, so a single @end serves both.
        if (m_only == wanted) {
            return word + " inside its own block";
        }
        m_only = wanted;
        // Kept for End, which reports a block left open at the line that opened it.
        m_onlyLine = m_line;
        return {};
    }

    std::string Directive(const std::string& word, const std::string& rest) {
        if (word == "@title") {
            if (!m_manual.title.empty() || rest.empty()) {
                return rest.empty() ? "@title without its arguments" : "a second @title";
            }
            m_manual.title = rest;
            return {};
        }
        if (word == "@section") {
            if (rest.empty()) {
                return "@section without its name";
            }
            ManualItem section = Block(ManualItem::Kind::Section);
            section.text = rest;
            m_manual.items.push_back(section);
            // A new section leaves the entry before it: its text is at level 0, @summary is
            // refused until the next entry, and the tag width is back at the default.
            m_level = 0;
            m_entry = -1;
            m_tagWidth = DEFAULT_TAG_WIDTH;
            return {};
        }
        if (word == "@entry" || word == "@subentry") {
            return Entry(word == "@entry" ? 1 : 2, rest);
        }
        if (word == "@summary" || word == "@arg") {
            if (m_entry < 0) {
                return word + " outside an entry";
            }
            // The reference stays valid through the calls below, since AddSummary adds to the
            // summaries and not to the items.
            const std::string& entry = m_manual.items[static_cast<size_t>(m_entry)].name;
            if (word == "@summary") {
                if (m_entrySummary) {
                    return "a second @summary for the entry";
                }
                m_entrySummary = true;
                return AddSummary(entry, rest);
            }
            const std::string argument = rest.substr(0, rest.find(' '));
            // rest is trimmed, so without a blank in it there is a name but no text.
            if (argument.size() == rest.size()) {
                return "@arg takes a name and its text";
            }
            // "@arg FILE The image" under the entry image is stored as "image FILE" with the text
            // "The image".
            return AddSummary(entry + " " + argument, rest.substr(argument.size()));
        }
        if (word == "@tagwidth") {
            int width = 0;
            const auto [end, fault] =
                std::from_chars(rest.data(), rest.data() + rest.size(), width);
            // The whole argument has to be the number: "8x" stops before its end and is refused.
            // The width holds for the entries that follow, up to the next section.
            if (fault != std::errc() || end != rest.data() + rest.size() || width < 2 ||
                width > 20) {
                return "@tagwidth takes a number of columns from 2 to 20";
            }
            m_tagWidth = width;
            return {};
        }
        return "no directive " + word;
    }

    std::string Entry(int level, const std::string& head) {
        // A subentry needs an entry before it in the same section, as @section puts the level back
        // to 0.
        if (level == 2 && m_level == 0) {
            return "@subentry outside an @entry";
        }
        std::string error;
        const std::vector<Span> spans = ParseSpans(head, error);
        if (!error.empty() || spans.empty()) {
            return error.empty() ? "an entry without its head" : error;
        }
        ManualItem item = Block(ManualItem::Kind::Entry);
        // Replaces the level Block filled in, which is that of the entry before.
        item.level = level;
        item.text = head;
        item.plainHead = Plain(spans);
        item.tagWidth = m_tagWidth;
        // The name is made of the bold parts: "`-h`, `--help`" gives "-h,--help". A head without
        // bold is named by its whole plain text. Summaries and EntriesInside go by this name.
        for (const Span& span : spans) {
            if (span.font == Font::Bold) {
                item.name += (item.name.empty() ? "" : ",") + span.text;
            }
        }
        if (item.name.empty()) {
            item.name = item.plainHead;
        }
        m_level = level;
        // An index and not a pointer, since the vector may move its items as it grows.
        m_entry = static_cast<int>(m_manual.items.size());
        m_entrySummary = false;
        m_manual.items.push_back(item);
        return {};
    }

    std::string AddSummary(const std::string& name, std::string_view markup) {
        std::string error;
        const std::vector<Span> spans = ParseSpans(Trim(markup), error);
        if (!error.empty() || spans.empty()) {
            return error.empty() ? "an empty summary" : error;
        }
        // Names are unique in the whole manual, not just in one section, so a name leads to one
        // text.
        for (const Summary& summary : m_manual.summaries) {
            if (summary.name == name) {
                return "a second summary for " + name;
            }
        }
        m_manual.summaries.push_back({name, Plain(spans)});
        return {};
    }

    // A new block at this line, inside the current entry.
    ManualItem Block(ManualItem::Kind kind) const {
        ManualItem item;
        item.kind = kind;
        // Lets a fault that shows only at the end of a block be reported where the block began.
        item.sourceLine = m_line;
        item.level = m_level;
        return item;
    }

    std::string EndParagraph() {
        if (m_block.kind != ManualItem::Kind::Paragraph || m_block.text.empty()) {
            return {};
        }
        std::string error;
        // Checked only now because bold or italic may run over several source lines. The spans are
        // thrown away; the item keeps the markup for the renderers.
        ParseSpans(m_block.text, error);
        if (!error.empty()) {
            m_faultLine = m_block.sourceLine;
            return error;
        }
        m_manual.items.push_back(std::move(m_block));
        m_block = {};
        return {};
    }

    std::string End() {
        // An open literal block comes first, since it would have swallowed lines meant to end
        // something else.
        if (m_block.kind == ManualItem::Kind::Literal) {
            m_faultLine = m_block.sourceLine;
            return "``` without its closing ```";
        }
        if (m_only != Only::All) {
            m_faultLine = m_onlyLine;
            return "no @end after it";
        }
        // A paragraph that runs to the last line has had no blank line to close it.
        if (std::string why = EndParagraph(); !why.empty()) {
            return why;
        }
        // Without an item there was no @section, as in an empty source or one with a title alone.
        return m_manual.items.empty() ? "the manual starts with @title, then a @section"
                                      : std::string();
    }

    const Platform m_platform;
    Manual m_manual;
    Only m_only = Only::All;
    int m_onlyLine = 0;
    ManualItem m_block;       // the paragraph or literal block being read
    bool m_textLine = false;  // the line before was a paragraph's
    int m_level = 0;          // of the entry whose text follows; 0 for none
    int m_entry = -1;         // that entry's item
    // Whether the current entry already has its @summary; cleared by each new entry.
    bool m_entrySummary = false;
    int m_tagWidth = DEFAULT_TAG_WIDTH;
    int m_line = 0;
    int m_faultLine = 0;
};

}  // namespace

ParseResult ParseManual(std::string_view source, Platform platform) {
    // A new Parser for each call, as its position and open blocks belong to one source.
    return Parser(platform).Parse(source);
}

std::string RenderRoff(const Manual& manual) {
    std::string out = ".TH " + manual.title + "\n";
    bool afterSection = false;  // no paragraph macro right after .SH
    bool nested = false;        // inside .RS for level-2 entries
    bool entryText = false;     // the current entry's text has begun
    for (const ManualItem& item : manual.items) {
        // True only for the item directly after a section's head; each further item clears it.
        const bool first = afterSection;
        afterSection = false;
        switch (item.kind) {
            case ManualItem::Kind::Section:
                // A level-2 group still open is closed first, or the next section's text would
                // stay indented.
                out += nested ? ".RE\n" : "";
                nested = false;
                out += ".SH " + item.text + "\n";
                afterSection = true;
                break;
            case ManualItem::Kind::Entry:
                // .RS opens before the first level-2 entry of a group and .RE follows the last, so
                // the entries between share one pair.
                if (nested != (item.level == 2)) {
                    out += nested ? ".RE\n" : ".RS\n";
                    nested = !nested;
                }
                out += ".TP\n" + RoffHead(item.text) + "\n";
                entryText = false;
                break;
            case ManualItem::Kind::Paragraph:
                if (item.level == 0) {
                    out += first ? "" : ".PP\n";
                } else {
                    // The first text after .TP belongs to the entry by itself. Each further block
                    // needs .IP to keep the indent, where .PP would go back to the margin.
                    out += entryText ? ".IP\n" : "";
                }
                out += RoffText(item.text);
                entryText = true;
                break;
            case ManualItem::Kind::Literal:
                if (item.level == 0) {
                    // .nf keeps the lines as they are until .fi. At level 0 the block gets its own
                    // indent from .RS; inside an entry it has the entry's.
                    out += (first ? "" : ".PP\n") + std::string(".RS\n.nf\n");
                    out += RoffLiteral(item.lines) + ".fi\n.RE\n";
                } else {
                    out += (entryText ? ".IP\n" : "") + std::string(".nf\n");
                    out += RoffLiteral(item.lines) + ".fi\n";
                }
                entryText = true;
                break;
        }
    }
    return out + (nested ? ".RE\n" : "");
}

std::string RenderText(const Manual& manual) {
    std::vector<std::string> out;
    bool blocks = false;  // a block of this section came before
    bool afterHead = false;
    std::string tag;  // an entry's head waiting for its text on the same line
    // The column where text of each level starts. With tag widths of 4, a level-1 head stands at
    // column 2 and its text at 6, a level-2 head at 6 and its text at 10.
    size_t textIndent[3] = {TEXT_MARGIN, TEXT_MARGIN, TEXT_MARGIN};
    const auto flushTag = [&out, &tag]() {
        if (!tag.empty()) {
            out.push_back(tag.substr(0, tag.find_last_not_of(' ') + 1));
            tag.clear();
        }
    };
    for (const ManualItem& item : manual.items) {
        const auto level = static_cast<size_t>(item.level);
        const bool head = afterHead;
        afterHead = false;
        // Only a paragraph can go on behind a waiting tag; before any other item the tag is
        // written as a line of its own.
        if (item.kind != ManualItem::Kind::Paragraph) {
            flushTag();
        }
        // A blank line parts two blocks, but not a section's name from its first block, nor a head
        // from its text.
        const bool blank = blocks && !head;
        switch (item.kind) {
            case ManualItem::Kind::Section:
                if (!out.empty()) {
                    out.emplace_back();
                }
                out.push_back(item.text);
                blocks = false;
                break;
            case ManualItem::Kind::Entry: {
                if (blank) {
                    out.emplace_back();
                }
                const size_t indent = textIndent[level - 1];
                textIndent[level] = indent + static_cast<size_t>(item.tagWidth);
                const std::string headLine = std::string(indent, ' ') + item.plainHead;
                // A head shares the line with its text if two blanks still fit between them. At
                // width 4, "-h" becomes "  -h  " and waits in tag; a head of three columns gets
                // its own line.
                if (Width(item.plainHead) + 2 <= static_cast<size_t>(item.tagWidth)) {
                    tag = headLine + std::string(textIndent[level] - Width(headLine), ' ');
                } else {
                    out.push_back(headLine);
                }
                afterHead = true;
                blocks = true;
                break;
            }
            case ManualItem::Kind::Paragraph: {
                if (blank) {
                    out.emplace_back();
                }
                std::string error;
                std::string text = Plain(ParseSpans(item.text, error));
                // A line feed from the source is just a space between words here; the CR of @br
                // stays for Fill.
                for (char& c : text) {
                    c = c == '\n' ? ' ' : c;
                }
                const size_t indent = textIndent[level];
                Fill(text, tag.empty() ? std::string(indent, ' ') : tag, indent, out);
                tag.clear();
                blocks = true;
                break;
            }
            case ManualItem::Kind::Literal:
                if (blank && !item.attached) {
                    out.emplace_back();
                }
                for (const std::string& line : item.lines) {
                    // A command's "$ " prompt is shown as "> " in this form only; the man page
                    // keeps it.
                    const bool command = line.rfind("$ ", 0) == 0;
                    const std::string text = command ? "> " + line.substr(2) : line;
                    // Empty lines stay empty instead of carrying the indent as trailing blanks.
                    out.push_back(
                        text.empty() ? text
                                     : std::string(textIndent[level] + LITERAL_INDENT, ' ') + text);
                }
                blocks = true;
                break;
        }
    }
    // The manual may end with an entry that has no text.
    flushTag();
    return Join(out);
}

std::string RenderHeader(const Manual& manual, bool withText, std::string& error) {
    const std::string text = withText ? RenderText(manual) : std::string();
    // A raw string's delimiter may have at most 16 characters; this one has 15.
    const std::string delimiter = "orvane12-manual";
    // This sequence would end the literal early and spill the rest into the header as code. Quotes
    // and backslashes elsewhere in the text need no escape.
    if (text.find(")" + delimiter + "\"") != std::string::npos) {
        error = "the text holds the end of the raw string that carries it";
        return {};
    }
    std::string out =
        "// Written by orvane12-mangen from the tool's manual (cli/orvane12-cli.manual).\n"
        "#pragma once\n"
        "#include <array>\n"
        "#include <string_view>\n\n"
        "namespace orvane::cli {\n\n"
        "struct ManualSummary {\n"
        "    std::string_view name;\n"
        "    std::string_view text;\n"
        "};\n\n"
        "// The --help lines: of the entries, and of their arguments (\"image FILE\").\n"
        "inline constexpr std::array<ManualSummary, " +
        std::to_string(manual.summaries.size()) + "> MANUAL_SUMMARIES = {{\n";
    for (const Summary& summary : manual.summaries) {
        out += "    {" + CppString(summary.name) + ", " + CppString(summary.text) + "},\n";
    }
    out += "}};\n\n// The manual as plain text, where --help prints it.\n";
    out += "inline constexpr std::string_view MANUAL_TEXT = R\"" + delimiter + "(" + text + ")" +
           delimiter + "\";\n\n}  // namespace orvane::cli\n";
    return out;
}

// The subentries of the level-1 entry with that name, in order; none if the name is unknown. The
// pointers lead into manual.items, so the manual has to outlive them and its items must not
// change.
std::vector<const ManualItem*> EntriesInside(const Manual& manual, std::string_view name) {
    std::vector<const ManualItem*> entries;
    bool inside = false;
    for (const ManualItem& item : manual.items) {
        // Each section or level-1 entry ends the one before, and only a matching entry opens the
        // collection again.
        if (item.kind == ManualItem::Kind::Section ||
            (item.kind == ManualItem::Kind::Entry && item.level == 1)) {
            inside = item.kind == ManualItem::Kind::Entry && item.name == name;
        } else if (inside && item.kind == ManualItem::Kind::Entry) {
            entries.push_back(&item);
        }
    }
    return entries;
}

}  // namespace orvane::mangen
