/*
 * Reads and describes the terminal mode's command line. The kOptions table drives option
 * recognition (findOption), the usage line and the --help layout. ParseSweepCommand only acts on
 * an option through its own branch below. ParseSweepCommand first scans for help and version
 * anywhere on the line. It then walks the arguments in order, takes each value after "=" or from
 * the next argument, rejects repeats and bad numbers, and last checks the rules between options.
 * WindowCommandLineError is a separate check for the window's line, which may hold only Qt's own
 * options.
 */
#include "console/SweepCommand.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace {

// Each name is compared whole with the part of an argument before any "=", so "--count=20" matches
// kCount while "--cou" matches nothing.
constexpr std::string_view kSweep = "--sweep";
constexpr std::string_view kCount = "--count";
constexpr std::string_view kTimeout = "--timeout";
constexpr std::string_view kVerbose = "--verbose";
constexpr std::string_view kAlsoFailed = "--also-failed";
constexpr std::string_view kSound = "--sound";
constexpr std::string_view kFormat = "--format";
constexpr std::string_view kNoNames = "--no-names";
constexpr std::string_view kWatch = "--watch";
constexpr std::string_view kMisses = "--misses";
constexpr std::string_view kNotify = "--notify";
constexpr std::string_view kHelp = "--help";
constexpr std::string_view kShortHelp = "-h";
constexpr std::string_view kVersion = "--version";

// An option of the terminal mode, as --help lists it. The manual page and the
// shell completions list the same options; a test holds them together.
struct TOption
{
    std::string_view name;
    std::string_view value; // what follows the option ("N"), empty for none; "a|b" lists every value taken
    std::string_view help; // lines separated by LF
};

// The order here is the order of the usage line and of --help. A non-empty value marks an option
// that takes one; the parser treats every other entry as a flag.
constexpr TOption kOptions[] = {
    { kSweep, "TARGET",
        "one host (a name or a dotted address), or a class-C network\n"
        "ending in \".0\" (10.77.0.0 pings 10.77.0.1 to 10.77.0.N);\n"
        "an IPv6 host (2001:db8::7, fe80::1%eth0; a name with IPv6\n"
        "addresses only); ff02::1%IFACE lists every host on the\n"
        "link IFACE that answers, as ADDRESS%IFACE" },
    { kCount, "N",
        "hosts of a network to try, 1 to 255 (default 255; host .255\n"
        "is never tried); a single host is always one host" },
    { kTimeout, "MS", "echo timeout in milliseconds (default 500); every host gets\ntwo echoes" },
    { kVerbose, "", "every log line, time-stamped \"ss zzz\" as in the window" },
    { kAlsoFailed, "", "also the result line of every host, silent ones included" },
    { kSound, "", "a beep for every host found (silent unless given)" },
    { kFormat, "text|jsonl|csv",
        "text (default): the log's lines as above; jsonl: one JSON\n"
        "object per line, {\"host\":{...}} for each host found, then\n"
        "{\"summary\":{...}}; csv: RFC 4180 rows under the header\n"
        "ip,state,rtt_ms,ttl,name,mac,vendor,time. A record holds the\n"
        "round trip of the first reply, its TTL, the host's name, MAC\n"
        "address and vendor (null or empty when unknown), and comes as\n"
        "soon as all of it is known, in the order the hosts answered;\n"
        "with --also-failed silent hosts get one too (\"down\"). Readers\n"
        "must ignore fields they do not know: later versions may add some" },
    { kNoNames, "", "no reverse lookups of the hosts' names (name unknown)" },
    { kWatch, "SECONDS",
        "sweep again and again, each run SECONDS (1 and up) after the\n"
        "last one started; after the first run's usual output, only\n"
        "changes are printed, at the end of each run: in text\n"
        "2026-12-16T13:50:01+00:00 up 10.77.0.5 (new or back) or\n"
        "... down 10.77.0.5 (gone); in jsonl {\"change\":{...}} with\n"
        "the fields of a host record; in csv the host's row with\n"
        "its new state. With --sound, the found beep for up and a\n"
        "falling tone for down. A watch ends only by a signal." },
    { kMisses, "N",
        "a watched host is down after missing N runs in a row\n"
        "(default 2); it is up again the first time it answers" },
    { kNotify, "",
        "a desktop notification for each change of a watch (one\n"
        "summary when several hosts change in one run)" },
    { kHelp, "", "this text (also -h)" },
    { kVersion, "", "the program's version" },
};

// The exit statuses, as --help and the manual page list them.
constexpr std::pair<std::string_view, TOutputFormat> kFormats[] {
    { "text", TOutputFormat::Text }, { "jsonl", TOutputFormat::Jsonl }, { "csv", TOutputFormat::Csv }
};

// SweepHelpText pads each status to five columns, so the meanings line up under each other.
constexpr std::pair<int, std::string_view> kExitStatuses[] = {
    { 0, "at least one host answered" },
    { 1, "no host answered" },
    { 2, "usage error, or no display to open the window on" },
    { 130, "stopped by SIGINT (Ctrl+C)" },
    { 143, "stopped by SIGTERM" },
};

// Qt's own options for the window, which its application object and its X11
// platform take off the command line, written with one dash or two.
constexpr std::string_view kQtOptionsWithValue[]
    = { "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
          "style", "stylesheet", "session", "display", "geometry", "title", "name", "visual" };
// These take no value; WindowCommandLineError matches them after stripping one or two leading
// dashes.
constexpr std::string_view kQtFlags[] = { "reverse", "widgetcount", "testability", "nograb", "dograb" };
// Taken only with the value after "=".
constexpr std::string_view kQtInlineValueOptions[] = { "style=", "stylesheet=", "qmljsdebugger=" };

// A linear search of kOptions that returns a pointer into that static table, or nullptr for an
// unknown name; "-h" is looked up as "--help", so both reach the same entry.
const TOption* findOption(std::string_view name)
{
    if (name == kShortHelp)
        name = kHelp;
    const auto it
        = std::find_if(std::begin(kOptions), std::end(kOptions), [&](const TOption& o) { return o.name == name; });
    return it == std::end(kOptions) ? nullptr : &*it;
}

// The option's name: the argument up to an "=".
std::string_view optionName(std::string_view arg)
{
    // With no "=", find gives npos and substr keeps the whole argument; "--count=20" gives
    // "--count".
    return arg.substr(0, arg.find('='));
}

// A whole decimal number from low to high, digits only.
std::optional<int32_t> wholeNumber(const std::string& text, int64_t low, int64_t high)
{
    // At most ten digits, none of them a sign or a space, so " 5", "+5" and "-1" fail. The largest
    // such text, 9999999999, still fits int64_t, so stoll below cannot throw or overflow. Leading
    // zeros pass: "007" is 7.
    if (text.empty() || text.size() > 10
        || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int64_t value = std::stoll(text);
    if (value < low || value > high)
        return std::nullopt;
    // The cast keeps the value, since every call in this file passes a high no greater than the
    // int32_t maximum.
    return static_cast<int32_t>(value);
}

// The command keeps default options; only kind and the one-line message matter to a UsageError.
TSweepCommand usageError(std::string error)
{
    TSweepCommand command;
    command.kind = TSweepCommand::Kind::UsageError;
    command.error = std::move(error);
    return command;
}

} // namespace

// Every argument is tested, option values included. One that reads as a table option anywhere on
// the line, such as "-h" or "--count=5", selects the terminal mode.
bool IsSweepCommandLine(const std::vector<std::string>& args)
{
    return std::any_of(
        args.begin(), args.end(), [](const std::string& arg) { return findOption(optionName(arg)) != nullptr; });
}

TSweepCommand ParseSweepCommand(const std::vector<std::string>& args)
{
    // Help and version win over anything else on the line.
    for (const std::string& arg : args) {
        // Only exact matches count here. "--help=x" falls through to the loop below and fails
        // there as taking no value.
        if (arg == kHelp || arg == kShortHelp)
            return TSweepCommand { TSweepCommand::Kind::Help, {}, {} };
    }
    for (const std::string& arg : args) {
        // Checked after the help loop, so "--version --help" prints the help.
        if (arg == kVersion)
            return TSweepCommand { TSweepCommand::Kind::Version, {}, {} };
    }

    TSweepOptions options;
    // These flags reject a second copy of a valued option. The options without a value may be
    // repeated freely.
    bool haveTarget = false, haveCount = false, haveTimeout = false, haveFormat = false, haveWatch = false,
         haveMisses = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const std::string_view name = optionName(arg);
        // True whenever an "=" is present, even with nothing after it. "--count=" yields an empty
        // value, which wholeNumber then rejects.
        const bool inlineValue = name.size() < arg.size();
        // A bare word (most likely a target without --sweep) and a lone "-" are errors, since
        // every value must follow its option.
        if (!arg.starts_with("-") || arg == "-")
            return usageError("unexpected argument '" + arg + "'");
        const TOption* option = findOption(name);
        if (!option)
            return usageError("unknown option '" + std::string(name) + "'");
        // An entry without a value placeholder is a flag. Help and version returned above, so only
        // the five flags here reach this chain.
        if (option->value.empty()) {
            if (inlineValue)
                return usageError(std::string(name) + " takes no value");
            if (name == kVerbose)
                options.Verbose = true;
            else if (name == kAlsoFailed)
                options.AlsoFailed = true;
            else if (name == kSound)
                options.Sound = true;
            else if (name == kNoNames)
                options.Names = false;
            else if (name == kNotify)
                options.Notify = true;
            continue;
        }

        std::string value;
        if (inlineValue) {
            value = arg.substr(name.size() + 1);
        } else {
            // The message names what the missing value should be. Any valued option not named in
            // this chain is described as a timeout.
            if (i + 1 >= args.size()) {
                const char* what = name == kSweep ? "a TARGET"
                    : name == kCount              ? "a host count N"
                    : name == kFormat             ? "a FORMAT: text, jsonl or csv"
                    : name == kWatch              ? "SECONDS"
                    : name == kMisses             ? "a number of runs N"
                                                  : "a timeout MS";
                return usageError(std::string(name) + " needs " + what);
            }
            // The next argument is taken whatever it looks like. "--count --verbose" makes
            // "--verbose" the count, which wholeNumber then rejects. For --sweep, the check below
            // rejects a value starting with "-".
            value = args[++i];
        }
        if (name == kSweep) {
            if (haveTarget)
                return usageError("--sweep given twice");
            if (value.empty() || value.starts_with("-"))
                return usageError("--sweep needs a TARGET: a host or a class-C network ending in \".0\"");
            options.Target = value;
            haveTarget = true;
        } else if (name == kCount) {
            if (haveCount)
                return usageError("--count given twice");
            const std::optional<int32_t> count = wholeNumber(value, 1, 255);
            if (!count)
                return usageError("--count needs a whole number from 1 to 255, not '" + value + "'");
            options.Count = *count;
            haveCount = true;
        } else if (name == kFormat) {
            if (haveFormat)
                return usageError("--format given twice");
            // An exact, case-sensitive match against kFormats, so "JSONL" is an error.
            const auto known = std::find_if(std::begin(kFormats), std::end(kFormats),
                [&value](const auto& format) { return format.first == value; });
            if (known == std::end(kFormats))
                return usageError("--format needs text, jsonl or csv, not '" + value + "'");
            options.Format = known->second;
            haveFormat = true;
        } else if (name == kWatch) {
            if (haveWatch)
                return usageError("--watch given twice");
            // Seconds may go up to the int32_t maximum; zero is excluded, since WatchSeconds 0
            // means a single run.
            const std::optional<int32_t> seconds = wholeNumber(value, 1, std::numeric_limits<int32_t>::max());
            if (!seconds)
                return usageError("--watch needs a whole number of seconds from 1 to 2147483647, not '" + value + "'");
            options.WatchSeconds = *seconds;
            haveWatch = true;
        } else if (name == kMisses) {
            if (haveMisses)
                return usageError("--misses given twice");
            const std::optional<int32_t> misses = wholeNumber(value, 1, std::numeric_limits<int32_t>::max());
            if (!misses)
                return usageError("--misses needs a whole number of runs from 1 to 2147483647, not '" + value + "'");
            options.Misses = *misses;
            haveMisses = true;
        } else {
            if (haveTimeout)
                return usageError("--timeout given twice");
            const std::optional<int32_t> timeout = wholeNumber(value, 1, std::numeric_limits<int32_t>::max());
            if (!timeout)
                return usageError(
                    "--timeout needs a whole number of milliseconds from 1 to 2147483647, not '" + value + "'");
            options.TimeoutMs = *timeout;
            haveTimeout = true;
        }
    }
    // These rules are checked after the loop, so they do not depend on argument order: "--misses 3
    // --watch 5" is as valid as the reverse.
    if (!haveTarget)
        return usageError("--sweep TARGET is missing");
    // The records carry no log lines, time-stamped or not.
    if (options.Verbose && options.Format != TOutputFormat::Text)
        return usageError("--verbose prints the log's lines: it needs --format text");
    // Misses and Notify keep their meaning only for a watch, so giving them without --watch is
    // refused rather than ignored.
    if (!haveWatch && haveMisses)
        return usageError("--misses is for a watch: give --watch SECONDS");
    if (!haveWatch && options.Notify)
        return usageError("--notify is for a watch: give --watch SECONDS");

    TSweepCommand command;
    command.kind = TSweepCommand::Kind::Sweep;
    command.options = options;
    return command;
}

std::string WindowCommandLineError(const std::vector<std::string>& args)
{
    const auto among = [](const auto& list, std::string_view name) {
        return std::find(std::begin(list), std::end(list), name) != std::end(list);
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // "--" alone is rejected too; a plain word gets a hint that repeats it after --sweep.
        if (!arg.starts_with("-") || arg == "-" || arg == "--") {
            // Most likely a target whose --sweep was forgotten.
            return "unexpected argument '" + arg + "'; to sweep it from the terminal: sondrix2 --sweep " + arg;
        }
        // Strips one or two dashes, so "-style" and "--style" both give "style".
        const std::string_view name = std::string_view(arg).substr(arg.starts_with("--") ? 2 : 1);
        if (among(kQtFlags, name))
            continue;
        // A prefix match on the text after the dashes: "-style=fusion" passes, while
        // "-platform=xcb" is not a listed prefix and is reported as unknown option '-platform'.
        if (std::any_of(std::begin(kQtInlineValueOptions), std::end(kQtInlineValueOptions),
                [&](std::string_view prefix) { return name.starts_with(prefix); }))
            continue;
        if (!among(kQtOptionsWithValue, name))
            return "unknown option '" + std::string(optionName(arg)) + "'";
        // The next argument is consumed as the value unchecked. Only a valued option at the very
        // end of the line is an error.
        if (++i >= args.size())
            return arg + " needs a value";
    }
    return {};
}

std::string SweepUsageLine()
{
    std::string line = "usage: sondrix2 --sweep TARGET";
    // --sweep, --help and --version are written in fixed places around the loop, so each is
    // skipped here. The rest come out as "[--count N]" or "[--verbose]".
    for (const TOption& option : kOptions) {
        if (option.name == kSweep || option.name == kHelp || option.name == kVersion)
            continue;
        line += " [" + std::string(option.name) + (option.value.empty() ? "" : " ") + std::string(option.value) + "]";
    }
    return line + " | --help | --version";
}

std::string SweepHelpText()
{
    std::string text = "Usage: sondrix2 [Qt options]                 open the window\n"
                       "       sondrix2 --sweep TARGET [options]     sweep from the terminal, no window\n"
                       "\n"
                       "The terminal sweep is the window's own run: the same workers, the same log\n"
                       "lines in the same order, printed to standard output one per line, ending with\n"
                       "the \"N hosts found\" summary. It needs no display and reads or writes no\n"
                       "settings file.\n"
                       "\n";
    // Descriptions start in one column; an option too wide for it has its
    // description on the lines below.
    constexpr size_t kColumn = 18;
    for (const TOption& option : kOptions) {
        const size_t start = text.size();
        text.append("  ").append(option.name);
        if (!option.value.empty())
            text.append(" ").append(option.value);
        // Width of "  name value" just appended. "  --count N" is 11, so 7 spaces pad it to column
        // 18. "  --watch SECONDS" is 17 and "  --format text|jsonl|csv" is 25, so their help
        // starts on the next line.
        const size_t width = text.size() - start;
        // The +2 keeps at least two spaces between an option and its help; an option of width 17
        // already moves down.
        if (width + 2 <= kColumn)
            text.append(kColumn - width, ' ');
        else
            text.append("\n").append(kColumn, ' ');
        // Each LF inside the help is followed by 18 spaces, so continuation lines stay under the
        // first.
        for (const char c : option.help) {
            text += c;
            if (c == '\n')
                text.append(kColumn, ' ');
        }
        text += '\n';
    }
    text += "\n"
            "Problems go to standard error: a bad argument or interface, no permission to\n"
            "send ICMP, a target that does not resolve. Ctrl+C (SIGINT) and SIGTERM stop\n"
            "the sweep. A watch reports a run that cannot ping there too, counts it as no\n"
            "change and goes on; it ends only by a signal or a usage error, never with 0\n"
            "or 1.\n"
            "\n"
            "Exit status:\n";
    for (const auto& [status, meaning] : kExitStatuses) {
        const std::string number = std::to_string(status);
        // Pads each status to five characters: "0" gets four spaces and "130" two, so every
        // meaning starts in the same column.
        text += "  " + number + std::string(5 - number.size(), ' ') + std::string(meaning) + '\n';
    }
    text += "\n"
            "Without --sweep the window opens; Qt's own options such as -platform or\n"
            "-style apply to it, and any other argument is a usage error.\n";
    return text;
}

std::string SweepVersionLine()
{
    return std::string("sondrix2 ") + SONDRIX2_VERSION;
}
