// The command line as a user types it: what each accepted line asks for, and
// for each refused one the exact message and the status, as main() prints them.

#include "CommandLine.h"
#include "version.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace {

// Splits on spaces alone, with no quoting or escaping, so "" gives an empty list and a run of
// spaces gives no empty words. An argument that is empty or holds a space cannot be written this
// way; tests that need one pass the list of arguments themselves.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word: without it "-b 100" would give only "-b", since a word
    // is stored when the space after it is met.
    for (const char c : line + " ") {
        if (c != ' ') {
            word += c;
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

// Parses arguments that the test expects to be accepted. A refusal is recorded as a failure along
// with its status and text, and default options are returned so that the caller can go on to its
// next case.
TOptions Accepted(const std::vector<std::string>& arguments) {
    const TCommandLine result = ParseCommandLine(arguments);
    // This check must come before std::get<TOptions> below, which throws std::bad_variant_access
    // when the result holds an exit instead.
    if (const auto* exit = std::get_if<TCommandLineExit>(&result)) {
        ADD_FAILURE() << "refused with " << exit->Status << ": " << exit->Text;
        return {};
    }
    return std::get<TOptions>(result);
}

// The threshold expected for a number typed without a unit: the value is taken as it stands, and
// the unit is part of what is compared.
TThreshold Bytes(int bytesPerSecond) {
    return {bytesPerSecond, TSpeedUnit::Bytes};
}

// Expected is a whole TOptions rather than the one field a line sets, so a case also fails when
// the line disturbs an option it does not name.
struct TGood {
    const char* Line;
    TOptions Expected;
};

TEST(CommandLine, AcceptsShortAndLongFormsWithAttachedOrSeparateValues) {
    // Builds an expected value from default options by letting set change only the fields the case
    // is about. A new option with a default therefore needs no edit in the existing cases.
    const auto with = [](auto set) {
        TOptions options;
        set(options);
        return options;
    };
    const TGood cases[] = {
        {"", {}},
        {"--interface wlan0", with([](TOptions& o) { o.Interface = "wlan0"; })},
        {"-i eth0", with([](TOptions& o) { o.Interface = "eth0"; })},
        {"--interface=br-lan", with([](TOptions& o) { o.Interface = "br-lan"; })},
        {"--below 0", with([](TOptions& o) { o.Below = Bytes(0); })},
        {"--below=10000", with([](TOptions& o) { o.Below = Bytes(10000); })},
        {"-b 100", with([](TOptions& o) { o.Below = Bytes(100); })},
        {"-b4500", with([](TOptions& o) { o.Below = Bytes(4500); })},
        // With a unit, in any case, 1024-based.
        {"--below 50K", with([](TOptions& o) {
             // The value is already multiplied out, 50 * 1024 = 51200, while the unit records how
             // it was typed. Both must match, so 51200 with TSpeedUnit::Bytes would not be equal.
             o.Below = TThreshold{50 * 1024, TSpeedUnit::Kilobytes};
         })},
        {"-b 50kb", with([](TOptions& o) {
             // "kb" in small letters must give exactly what "K" gives above, in value and in unit.
             o.Below = TThreshold{50 * 1024, TSpeedUnit::Kilobytes};
         })},
        {"--below=2M", with([](TOptions& o) {
             // Two steps of 1024: 2 * 1024 * 1024 = 2097152.
             o.Below = TThreshold{2 * 1024 * 1024, TSpeedUnit::Megabytes};
         })},
        {"--after 10", with([](TOptions& o) { o.After = 10; })},
        {"-a 500", with([](TOptions& o) { o.After = 500; })},
        {"--after=37", with([](TOptions& o) { o.After = 37; })},
        {"--power-off-delay 0", with([](TOptions& o) { o.PowerOffDelay = 0; })},
        {"--power-off-delay=3600", with([](TOptions& o) { o.PowerOffDelay = 3600; })},
        {"--action poweroff", with([](TOptions& o) { o.Action = TAlertAction::PowerOff; })},
        {"--action=suspend", with([](TOptions& o) { o.Action = TAlertAction::Suspend; })},
        {"--action hibernate", with([](TOptions& o) { o.Action = TAlertAction::Hibernate; })},
        {"--shutdown --log-speed --start --reset-settings",
         with([](TOptions& o) { o.Shutdown = o.LogSpeed = o.Start = o.ResetSettings = true; })},
        {"--wait", with([](TOptions& o) { o.Wait = true; })},
        {"--no-wait", with([](TOptions& o) { o.Wait = false; })},
        // The last of a repeated option counts.
        {"--below 100 --below 200", with([](TOptions& o) { o.Below = Bytes(200); })},
        {"--no-wait --wait", with([](TOptions& o) { o.Wait = true; })},
        {"--wait --no-wait", with([](TOptions& o) { o.Wait = false; })},
        // "--" ends the options and may end the line.
        {"--start --", with([](TOptions& o) { o.Start = true; })},
        {"-i wlan0 --shutdown --start --below 500 --after 20", with([](TOptions& o) {
             o.Interface = "wlan0";
             o.Shutdown = o.Start = true;
             o.Below = Bytes(500);
             o.After = 20;
         })},
    };
    // EXPECT_EQ does not stop the loop, so one run reports each line that differs, and the line is
    // printed to tell the cases apart.
    for (const TGood& c : cases)
        EXPECT_EQ(Accepted(Words(c.Line)), c.Expected) << c.Line;
}

// The arguments are given as lists because Words would split "Ethernet 2" into two arguments, the
// second of which would no longer belong to --interface.
TEST(CommandLine, TakesAnyTextWithoutControlCharactersAsAnInterfaceName) {
    // Windows names its interfaces in words; "-" may begin a value.
    EXPECT_EQ(Accepted({"--interface", "Ethernet 2"}).Interface, "Ethernet 2");
    // After -i the next argument is its value even with a leading dash, so "-odd" is not read as
    // an option here.
    EXPECT_EQ(Accepted({"-i", "-odd"}).Interface, "-odd");
    // 256 bytes is the longest name accepted; the refusal test below tries 257, so the two
    // together pin the limit from both sides.
    EXPECT_EQ(Accepted({"--interface", std::string(256, 'n')}).Interface, std::string(256, 'n'));
}

// Arguments is a list, not a line, so that a case can hold an empty value, a trailing space or a
// line break. Message leaves out the final newline, which the loop adds before comparing.
struct TBad {
    std::vector<std::string> Arguments;
    std::string Message;
};

TEST(CommandLine, RefusesEachProblemWithOneLineAndStatusTwo) {
    // The shared ending of the --below refusals. It is the same whether the number, the step or
    // the unit was wrong, so a change of wording is made here once.
    const std::string Rule =
        "must be 0 to 10000 in steps of 100, or 0K to 10000K, or 0M to 1000M (1K = 1024)";
    // Messages name an option by its long form even when the short one was typed: "-b -100" is
    // reported as --below -100. Values stand bare unless they are empty or hold a space, which
    // puts them in quotes, as in '20 '. Limits are tried just outside the range: 9 and 501 for 10
    // to 500, and 10100, which is on the step of 100 but above 10000.
    const TBad cases[] = {
        {{"--below", "12345"}, "dunvelo: --below 12345: " + Rule},
        // Off the step is refused, not rounded.
        {{"--below", "150"}, "dunvelo: --below 150: " + Rule},
        {{"-b", "-100"}, "dunvelo: --below -100: " + Rule},
        {{"--below=10100"}, "dunvelo: --below 10100: " + Rule},
        {{"--below", "+100"}, "dunvelo: --below +100: " + Rule},
        {{"--below", "1e3"}, "dunvelo: --below 1e3: " + Rule},
        {{"--below", "10001K"}, "dunvelo: --below 10001K: " + Rule},
        {{"--below", "1001M"}, "dunvelo: --below 1001M: " + Rule},
        {{"--below", "2G"}, "dunvelo: --below 2G: " + Rule},
        {{"--below", "50KiB"}, "dunvelo: --below 50KiB: " + Rule},
        {{"--below", "1.5M"}, "dunvelo: --below 1.5M: " + Rule},
        {{"--below", "99999999999999999999"}, "dunvelo: --below 99999999999999999999: " + Rule},
        {{"--after", "abc"}, "dunvelo: --after abc: must be 10 to 500"},
        {{"-a", "9"}, "dunvelo: --after 9: must be 10 to 500"},
        {{"--after", "501"}, "dunvelo: --after 501: must be 10 to 500"},
        {{"--after", "20 "}, "dunvelo: --after '20 ': must be 10 to 500"},
        {{"--power-off-delay", "3601"}, "dunvelo: --power-off-delay 3601: must be 0 to 3600"},
        {{"--power-off-delay", "-1"}, "dunvelo: --power-off-delay -1: must be 0 to 3600"},
        {{"--action", "reboot"},
         "dunvelo: --action reboot: must be poweroff, suspend or hibernate"},
        {{"--action", "PowerOff"},
         "dunvelo: --action PowerOff: must be poweroff, suspend or hibernate"},
        {{"--interface", ""},
         "dunvelo: --interface '': must be a name of 1 to 256 bytes without control characters"},
        // A line break in a value is shown escaped: the message stays one line.
        {{"--interface", "eth0\nrm"},
         "dunvelo: --interface eth0\\x0Arm: must be a name of 1 to 256 bytes without control "
         "characters"},
        {{"--interface", std::string(257, 'n')},
         "dunvelo: --interface " + std::string(257, 'n') +
             ": must be a name of 1 to 256 bytes without control characters"},
        {{"--frobnicate"}, "dunvelo: --frobnicate: unknown option"},
        {{"--frobnicate=3"}, "dunvelo: --frobnicate: unknown option"},
        {{"-x"}, "dunvelo: -x: unknown option"},
        // No abbreviations, and names are matched exactly.
        {{"--ver"}, "dunvelo: --ver: unknown option"},
        {{"--Below", "100"}, "dunvelo: --Below: unknown option"},
        {{"/below", "100"}, "dunvelo: /below: unexpected argument"},
        {{"wlan0"}, "dunvelo: wlan0: unexpected argument"},
        {{"--start", "now"}, "dunvelo: now: unexpected argument"},
        {{"--", "--start"}, "dunvelo: --start: unexpected argument"},
        {{"--below"}, "dunvelo: --below: needs a value"},
        {{"--start", "-b"}, "dunvelo: --below: needs a value"},
        {{"--interface"}, "dunvelo: --interface: needs a value"},
        {{"--power-off-delay"}, "dunvelo: --power-off-delay: needs a value"},
        // A value that looks like an option is still the value, as getopt has it.
        {{"--below", "--start"}, "dunvelo: --below --start: " + Rule},
        {{"--shutdown=yes"}, "dunvelo: --shutdown=yes: takes no value"},
        {{"--start=0"}, "dunvelo: --start=0: takes no value"},
        {{"--no-wait=1"}, "dunvelo: --no-wait=1: takes no value"},
        // Every value of a repeated option is checked, not only the last.
        {{"--below", "99", "--below", "100"}, "dunvelo: --below 99: " + Rule},
        // The first problem in the order given is the one reported.
        {{"--after", "5", "--below", "5"}, "dunvelo: --after 5: must be 10 to 500"},
    };
    for (const TBad& c : cases) {
        const TCommandLine result = ParseCommandLine(c.Arguments);
        // ASSERT rather than EXPECT, because std::get below would throw on an accepted line. The
        // price is that the first such case ends the test and the later ones are not tried.
        ASSERT_TRUE(std::holds_alternative<TCommandLineExit>(result)) << c.Message;
        const auto& exit = std::get<TCommandLineExit>(result);
        EXPECT_EQ(exit.Status, 2) << c.Message;
        // The whole text is compared, newline included, so a second line or a usage hint after the
        // message would fail the case.
        EXPECT_EQ(exit.Text, c.Message + "\n");
    }
}

// Help and version must win over problems on the same line, even those that come before them:
// "--below 12345" alone is refused with status 2, yet with --help after it the answer is the help
// text and status 0.
TEST(CommandLine, HelpAndVersionAnswerWhateverElseIsGiven) {
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"--below", "12345", "--help"}, {"--frobnicate", "-h"}}) {
        const TCommandLine result = ParseCommandLine(arguments);
        ASSERT_TRUE(std::holds_alternative<TCommandLineExit>(result));
        EXPECT_EQ(std::get<TCommandLineExit>(result), (TCommandLineExit{0, HelpText()}));
    }
    // 1 is outside the 10 to 500 that --after takes, so this shows that a bad value after
    // --version does not turn the answer into a refusal.
    const TCommandLine version = ParseCommandLine({"--version", "--after", "1"});
    EXPECT_EQ(std::get<TCommandLineExit>(version),
              (TCommandLineExit{0, std::string("dunvelo ") + DUNVELO_PRODUCT_VERSION + "\n"}));
    // Unlike the expectation above, this literal does not follow DUNVELO_PRODUCT_VERSION, so it
    // has to be edited by hand when the version changes.
    EXPECT_EQ(VersionText(), "dunvelo 1.0.0.0\n");
}

TEST(CommandLine, HelpNamesEveryOptionAndStaysWithinEightyColumns) {
    const std::string help = HelpText();
    // These are plain substrings of the help, so the spacing and the placeholder words count too:
    // "-b, --below SPEED" is not found if the help writes the two forms apart. Ranges are repeated
    // here and must change together with the help.
    for (const char* option :
         {"-h, --help", "--version", "-i, --interface NAME", "-b, --below SPEED", "50K", "2M",
          "-a, --after UPDATES", "--shutdown", "--action ACTION", "--power-off-delay SECONDS",
          "--wait", "--no-wait", "--log-speed", "--start", "--reset-settings",
          "0 to 10000 in steps of 100", "10 to 500", "0 to 3600", "poweroff, suspend or hibernate"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    std::size_t start = 0;
    // Measures one line per turn, from start up to but not including its newline, then moves start
    // past that newline. The longest line that passes has 79 bytes.
    for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LT(end - start, 80u) << help.substr(start, end - start);
    // The loop above measures only text that ends in a newline; this makes sure that no unmeasured
    // piece is left after the last one.
    EXPECT_EQ(help.back(), '\n');
}

TEST(CommandLine, ReadsMainsArgumentsAfterTheProgramName) {
    // Laid out as main() receives it: the count passed below is 4, which leaves out the closing
    // nullptr. The program's path must be skipped, since a bare word is otherwise refused as an
    // unexpected argument.
    const char* argv[] = {"/usr/bin/dunvelo", "--below", "200", "--shutdown", nullptr};
    const TCommandLine result = ParseCommandLine(4, argv);
    // Stops the test here on a refusal, before the std::get calls below could throw.
    ASSERT_TRUE(std::holds_alternative<TOptions>(result));
    EXPECT_EQ(std::get<TOptions>(result).Below, Bytes(200));
    EXPECT_TRUE(std::get<TOptions>(result).Shutdown);
}

} // namespace
