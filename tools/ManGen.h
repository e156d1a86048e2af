#pragma once
#include <string>
#include <string_view>
#include <vector>

// The tool's manual is written once, in a small markup of its own (cli/orvane12-cli.manual),
// and turned by orvane12-mangen into the manual page (roff), the plain text that --help
// prints on Windows, and the one-line descriptions of --help's lists. The markup, by line:
//
//   @title ARGS          the manual page's .TH line, as roff takes it
//   @section NAME        a section
//   @entry HEAD          a tagged entry (an option, a subcommand, an exit code...)
//   @subentry HEAD       an entry inside the last @entry's text (the options of a subcommand)
//   @summary TEXT        the entry's line in --help; its name is the entry's `code` words
//                        joined by ',' ("-v,--verbose")
//   @arg NAME TEXT       the --help line of an argument of the entry ("image FILE")
//   @tagwidth N          the entries after it: N columns from a head to its text (plain text)
//   @br                  a line break inside a paragraph
//   @linux, @windows     the lines after it are the manual page's (Linux) or the Windows
//                        text's alone, until @end; @windows right after a @linux block
//                        switches to the other
//   @# TEXT              a comment
//   ```                  opens and closes a literal block: lines as they are, "$ " starting
//                        a command line ("> " on Windows)
//
// Other lines are text; a blank line ends a paragraph. In text, `code` is bold (the names to
// type, as written) and *placeholder* italic; \ takes the next character as it is (outside
// `code`, where everything is as written).
namespace orvane::mangen {

enum class Platform { Linux, Windows };

// One block of the manual, in order.
struct ManualItem {
    enum class Kind { Section, Paragraph, Literal, Entry };
    Kind kind = Kind::Paragraph;
    int sourceLine = 0;
    // Entry: 1, or 2 inside the last 1. Paragraph, Literal: the level of the entry whose
    // text they are, 0 for none.
    int level = 0;
    // Section: its name. Entry: its head (markup). Paragraph: its text (markup), the source
    // lines joined by '\n', '\r' for each @br.
    std::string text;
    std::string name;                // Entry: its `code` words joined by ','
    std::string plainHead;           // Entry: its head without markup
    int tagWidth = 4;                // Entry
    std::vector<std::string> lines;  // Literal
    bool attached = false;           // Literal: right after a paragraph, no blank line between
};

struct Summary {
    std::string name;
    std::string text;
};

struct Manual {
    std::string title;
    std::vector<ManualItem> items;
    std::vector<Summary> summaries;
};

struct ParseResult {
    Manual manual;
    std::string error;  // empty when the source is sound; else "line N: why"
};

// The manual as the platform's readers see it.
ParseResult ParseManual(std::string_view source, Platform platform);

// The manual page, for groff's man macros.
std::string RenderRoff(const Manual& manual);
// The plain text, at most 80 columns wide (longer words stand alone on their line).
std::string RenderText(const Manual& manual);
// A C++ header with the summaries (MANUAL_SUMMARIES) and, when withText, the plain text
// (MANUAL_TEXT; else empty). Empty with why in error when the text cannot be written so.
std::string RenderHeader(const Manual& manual, bool withText, std::string& error);

// The level-2 entries inside the level-1 entry of that name, in order.
std::vector<const ManualItem*> EntriesInside(const Manual& manual, std::string_view name);

}  // namespace orvane::mangen
