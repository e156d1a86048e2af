// The tool's manual, written once: what its generator makes of the markup (the manual page,
// the plain text of Windows, the --help lines), and the manual itself against the simulated
// speakerphone's table of faults.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sim/SimFaults.h"
#include "tools/ManGen.h"

namespace orvane::mangen {
namespace {

// Binary mode keeps the line ends as they are in the source. A file that cannot be opened gives an
// empty string, which the caller has to check.
std::string RealManual() {
    std::ifstream in(ORVANE12_MANUAL_SOURCE, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A parse error fails the test but does not end it, since a function that returns a value cannot
// use ASSERT_EQ; the caller then goes on with whatever manual came back.
Manual Parsed(const std::string& source, Platform platform) {
    ParseResult parsed = ParseManual(source, platform);
    EXPECT_EQ(parsed.error, "");
    return parsed.manual;
}

// Every fault the simulated speakerphone takes, and no other, in the table's order, with the
// value it takes without one: in the manual page and in the Windows text alike.
TEST(Manual, ListsTheSimulatedFaultsOfTheTable) {
    std::vector<std::string> table;
    for (const SimFault& fault : SimFaults()) {
        std::string entry(fault.name);
        if (!fault.defaultValue.empty()) {
            entry += "[=" + std::string(fault.defaultValue) + "]";
        }
        table.push_back(entry);
    }
    // Without a lower bound, an empty table and an empty list from the manual would compare equal
    // and the test would pass having checked nothing.
    ASSERT_GE(table.size(), 9u);
    const std::string source = RealManual();
    ASSERT_FALSE(source.empty()) << ORVANE12_MANUAL_SOURCE;
    for (const Platform platform : {Platform::Linux, Platform::Windows}) {
        SCOPED_TRACE(platform == Platform::Linux ? "manual page" : "Windows text");
        const Manual manual = Parsed(source, platform);
        std::vector<std::string> listed;
        // plainHead is the entry's head without its markup, so it can be compared with the bare
        // name and default built above.
        for (const ManualItem* entry : EntriesInside(manual, "--sim-fault")) {
            listed.push_back(entry->plainHead);
        }
        EXPECT_EQ(listed, table);
    }
}

// A small manual with each kind of block, as both readers get it.
constexpr char SAMPLE[] = R"(@# A comment.
@title T 1 "2026-01-01" "t 1.0" "T"
@section NAME
t - a tool
@section OPTIONS
Intro with `--flag` and *arg*, a - dash, -4 and a back\\slash,
.a line that starts with a dot and `C:\path`.
@entry `--device` *PATH*
@summary The "device"
First paragraph of a long text that goes on and on so that the plain text has to wrap it
somewhere near eighty.

Second paragraph
@br
after a break.
@subentry `-v`, `--verbose`
@summary Say more
Nested.
@entry `image` [*FILE*]
@arg FILE The image
@linux
Linux text.
@windows
Windows text.
@end
@section EXAMPLES
Run it:
```
$ t --device a\b
  .indented
```
@tagwidth 5
@entry `0`
Fine.
@entry `130`, `143`
Stopped.
)";

// The whole page is compared, so a change to SAMPLE needs both this text and the plain one
// changed. A hyphen becomes \- and a backslash \e, and a line that starts with a dot gets \&
// before it, as roff would otherwise read it as a request. The comment, the @summary and @arg
// texts and the @windows block leave nothing in the page; the subentry is nested by .RS and .RE.
TEST(ManGen, WritesTheManualPageWithTheManMacros) {
    EXPECT_EQ(RenderRoff(Parsed(SAMPLE, Platform::Linux)),
              R"(.TH T 1 "2026-01-01" "t 1.0" "T"
.SH NAME
t \- a tool
.SH OPTIONS
Intro with \fB\-\-flag\fR and \fIarg\fR, a \- dash, \-4 and a back\eslash,
\&.a line that starts with a dot and \fBC:\epath\fR.
.TP
.BI \-\-device " PATH"
First paragraph of a long text that goes on and on so that the plain text has to wrap it
somewhere near eighty.
.IP
Second paragraph
.br
after a break.
.RS
.TP
.BR \-v ", " \-\-verbose
Nested.
.RE
.TP
.BR image " [\fIFILE\fR]"
Linux text.
.SH EXAMPLES
Run it:
.PP
.RS
.nf
$ t \-\-device a\eb
  .indented
.fi
.RE
.TP
.B 0
Fine.
.TP
.BR 130 ", " 143
Stopped.
)");
}

// Paragraphs are filled again whatever their line breaks in the source: the first line of the
// introduction ends at column 79, and "with" would take it past 80. Only @br and the code block
// keep their breaks, and the $ prompt is shown as >. With @tagwidth 5 the text starts after 2 + 5
// columns: "0" is padded up to there, while "130, 143" is too long for its five and has its text
// on the next line.
TEST(ManGen, WritesThePlainTextWithinEightyColumns) {
    EXPECT_EQ(RenderText(Parsed(SAMPLE, Platform::Windows)),
              R"(NAME
  t - a tool

OPTIONS
  Intro with --flag and arg, a - dash, -4 and a back\slash, .a line that starts
  with a dot and C:\path.

  --device PATH
      First paragraph of a long text that goes on and on so that the plain text
      has to wrap it somewhere near eighty.

      Second paragraph
      after a break.

      -v, --verbose
          Nested.

  image [FILE]
      Windows text.

EXAMPLES
  Run it:
    > t --device a\b
      .indented

  0    Fine.

  130, 143
       Stopped.
)");
}

TEST(ManGen, NamesTheHelpLinesAfterTheirEntries) {
    const Manual manual = Parsed(SAMPLE, Platform::Linux);
    // Only @summary and @arg make summaries, so the entries for the exit codes add none. An @arg
    // is named after its entry and the argument, here "image FILE", and the names of one entry are
    // joined by a comma without a space.
    ASSERT_EQ(manual.summaries.size(), 3u);
    EXPECT_EQ(manual.summaries[0].name, "--device");
    EXPECT_EQ(manual.summaries[0].text, "The \"device\"");
    EXPECT_EQ(manual.summaries[1].name, "-v,--verbose");
    EXPECT_EQ(manual.summaries[2].name, "image FILE");
    EXPECT_EQ(manual.summaries[2].text, "The image");

    std::string error;
    const std::string linuxHeader = RenderHeader(manual, false, error);
    EXPECT_EQ(error, "");
    // The summary goes into an ordinary string literal, so its quotes have to be escaped.
    EXPECT_NE(linuxHeader.find(R"({"--device", "The \"device\""},)"), std::string::npos)
        << linuxHeader;
    // With false as the second argument the raw string stays empty; the call with true below fills
    // it with the plain text, which starts right after the opening parenthesis.
    EXPECT_NE(linuxHeader.find("MANUAL_TEXT = R\"orvane12-manual()orvane12-manual\";"),
              std::string::npos)
        << linuxHeader;
    const std::string windows = RenderHeader(Parsed(SAMPLE, Platform::Windows), true, error);
    EXPECT_NE(windows.find("(NAME\n  t - a tool\n"), std::string::npos) << windows;

    // A text that would end the raw string early is refused.
    const Manual closing = Parsed("@title T\n@section )orvane12-manual\"\n", Platform::Windows);
    EXPECT_EQ(RenderHeader(closing, true, error), "");
    EXPECT_NE(error, "");
}

TEST(ManGen, RefusesMarkupThatDoesNotClose) {
    const struct {
        const char* source;
        const char* error;
    } cases[] = {
        {"@section S\n", "line 1: the manual starts with @title, then a @section"},
        {"@title T\ntext\n", "line 2: the manual starts with @title, then a @section"},
        {"@title T\n@title U\n", "line 2: a second @title"},
        {"@title T\n@section S\n`open\n", "line 3: ` without its closing `"},
        {"@title T\n@section S\n*open\nmore\n\nnext\n", "line 3: * without its closing *"},
        {"@title T\n@section S\nend\\\n", "line 3: \\ at the end of the text"},
        {"@title T\n@section S\n@subentry `x`\n", "line 3: @subentry outside an @entry"},
        {"@title T\n@section S\n@summary x\n", "line 3: @summary outside an entry"},
        {"@title T\n@section S\n@entry `a`\n@arg X\n", "line 4: @arg takes a name and its text"},
        {"@title T\n@section S\n@entry `a`\n@summary x\n@summary y\n",
         "line 5: a second @summary for the entry"},
        {"@title T\n@section S\n@entry `a`\n@summary x\n@entry `a`\n@summary y\n",
         "line 6: a second summary for a"},
        {"@title T\n@section S\n@linux\ntext\n", "line 3: no @end after it"},
        {"@title T\n@section S\n@linux\n@linux\n", "line 4: @linux inside its own block"},
        {"@title T\n@section S\n@end\n", "line 3: @end without @linux or @windows"},
        {"@title T\n@section S\n```\nx\n", "line 3: ``` without its closing ```"},
        {"@title T\n@section S\n@br\n", "line 3: @br outside a paragraph"},
        {"@title T\n@section S\n@tagwidth 1\n",
         "line 3: @tagwidth takes a number of columns from 2 to 20"},
        {"@title T\n@section S\n@bogus\n", "line 3: no directive @bogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        // Both platforms must give the same error, so an unclosed @linux block is found even when
        // parsing for Windows, which leaves its text out.
        for (const Platform platform : {Platform::Linux, Platform::Windows}) {
            const ParseResult parsed = ParseManual(c.source, platform);
            EXPECT_EQ(parsed.error, c.error);
            // A failed parse hands back no items, even where a valid section or entry came before
            // the error.
            EXPECT_TRUE(parsed.manual.items.empty());
        }
    }
}

}  // namespace
}  // namespace orvane::mangen
