/*
 * Turns a command line into one call of a command function and an exit code. The define functions
 * describe the subcommands to CLI11 and bind their options to one Arguments object. Parsing does
 * no work of its own: the chosen subcommand's callback only stores a closure in the shared
 * Command, which parseAndRun calls once the whole line has been accepted. Numbers, languages and
 * key names stay text until that closure runs, so a bad value surfaces there as a UsageError.
 * Arguments, Command and the console copy live in parseAndRun and must outlast the closures that
 * refer to them.
 */
#include "tool.h"

#include <fmt/format.h>
#include <fmt/ostream.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "commands.h"
#include "completion.h"
#include "language_text.h"
#include "library.h"
#include "name_text.h"
#include "tool_error.h"
#include "usage.h"

namespace tl2arc {
namespace {

// Decimal, or hexadecimal after "0x"; never octal, so "0407" is 407.
std::uint32_t parseNumber(const std::string& text, const char* what) {
    // The prefix counts only with something behind it: "0x1F" is read from "1F" as 31, while a
    // bare "0x" is taken as decimal, stops at the "x" and is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, hex ? 16 : 10);
    // from_chars stops quietly at the first character it cannot use, so "12a" is caught only by
    // end != last. 4294967296 does not fit 32 bits and comes back as an error code. Signs and
    // leading blanks are refused too.
    if (text.empty() || error != std::errc() || end != last) {
        throw UsageError(fmt::format("{}: not a 32-bit number: {}", what, text));
    }
    return value;
}

// The reading carries either a language or the reason there is none; the reason becomes the
// message.
std::uint32_t parseLanguage(const std::string& text) {
    const LanguageReading reading = readLanguage(text);
    if (!reading.language) throw UsageError("--lang: " + reading.fault);
    return *reading.language;
}

// Serves both --name and --application-id, so the caller passes the option's name for the message.
std::string parseName(const std::string& text, const char* what) {
    const auto name = nameFromText(text);
    if (!name) {
        throw UsageError(
            fmt::format("{}: malformed %XX escape or more than 16 bytes: {}", what, text));
    }
    return *name;
}

const char* const languageHelp =
    "language: a LANGID in hex with 0x (0x0407) or a name (deu, de-DE); default 0x0000";

// The options that name one entry.
struct KeyOptions {
    // The strings hold what was typed. An omitted option leaves the initial text, which key() then
    // converts like any other.
    std::string name{};
    std::string type;
    std::string language = "0x0000";

    // Optional where the entry's file gives its name (and type 0).
    void addTo(CLI::App& command, bool required = true) {
        // CLI11 keeps references to these members and writes to them during the parse, so the
        // object must neither move nor die before then.
        command.add_option("--name", name, "entry name (bytes as %XX where needed)")
            ->required(required);
        command.add_option("--type", type, "entry type (decimal or 0x hex)")->required(required);
        command.add_option("--lang,--language", language, languageHelp);
    }

    // Called when the command runs, not during the parse. The braces evaluate from left to right,
    // so with several bad values the name is reported first, then the type, then the language.
    EntryKey key() const {
        return {parseName(name, "--name"), parseNumber(type, "--type"), parseLanguage(language)};
    }
};

// The optionals tell an option left out from one given as zero: "--flags 0" sets a change to 0,
// while no --flags leaves that field of HeaderChanges as it starts.
struct SetOptions {
    std::string archive;
    std::optional<std::string> revision, flags, applicationID, baseRevision;

    HeaderChanges changes() const {
        HeaderChanges result;
        if (revision) result.revision = parseNumber(*revision, "--revision");
        if (flags) result.flags = parseNumber(*flags, "--flags");
        if (applicationID) result.applicationID = parseName(*applicationID, "--application-id");
        if (baseRevision) result.baseRevision = parseNumber(*baseRevision, "--base-revision");
        // To the parser each of these options may be left out, so a set that would change nothing
        // is refused here.
        if (!revision && !flags && !applicationID && !baseRevision) {
            throw UsageError(
                "give at least one of --revision, --flags, --application-id, "
                "--base-revision");
        }
        return result;
    }
};

// Everything the command line can say, filled in by the parser.
struct Arguments {
    // Several commands share members such as archive and files. That works because exactly one
    // command is accepted per run, so one member never receives two commands' values.
    std::string archive, folder, manifest, installed, patch, oldArchive, newArchive, output, target,
        shell, helpTopic;
    std::optional<std::string> revision;
    bool allowOlder = false;
    ShowOptions show;
    // add may go without --type, so its key starts with type 0. delete's type starts empty, which
    // parseNumber would refuse, and the parser insists on the option there.
    KeyOptions addKey{.type = "0"}, deleteKey;
    std::vector<std::string> files, names;
    std::string createType = "0";
    std::string createLanguage = "0x0000";
    PatchRequest patchRequest;
    bool discardForeignJournal = false;
    // diff without an output answers as diff does: 1 for "different", so a
    // failure is 2.
    int result = exitSuccess;
    // The exit code for errors other than usage errors. A command that needs a different one must
    // set it before it does anything that can throw.
    int failure = exitFailure;

    // The name stays empty because create has no --name; its entries are named after their files.
    EntryKey createKey() const {
        return {"", parseNumber(createType, "--type"), parseLanguage(createLanguage)};
    }
    SetOptions set;
};

using Command = std::function<void(const Console&)>;

CLI::App* addCommand(CLI::App& app, const char* name, const char* description,
                     std::function<void()> select) {
    CLI::App* command = app.add_subcommand(name, description);
    // The callback runs inside app.parse, before the command line as a whole has been accepted, so
    // select should only store the command and leave the work to it.
    command->callback(std::move(select));
    return command;
}

// The inner lambdas run after this function has returned. They may use args and command, which
// refer to parseAndRun's objects, but a local variable captured by reference would be gone by
// then. The same holds for the other define functions.
void defineReadCommands(CLI::App& app, Arguments& args, Command& command) {
    const char* rawHelp = "show a file the library refuses as it lies, saying that it is damaged";
    auto* list = addCommand(
        app, "list",
        "one line per record: name, type, language, size, "
        "timestamp, compression id, data offset",
        [&] { command = [&](const Console& c) { listEntries(args.archive, args.show, c); }; });
    list->add_option("ARCHIVE", args.archive, "the archive")->required();
    list->add_flag("--json", args.show.json, "as a JSON array");
    list->add_flag("--raw", args.show.raw, rawHelp);

    auto* info = addCommand(
        app, "info", "header fields, record count, live and gap bytes, size",
        [&] { command = [&](const Console& c) { showInfo(args.archive, args.show, c); }; });
    info->add_option("ARCHIVE", args.archive, "the archive")->required();
    info->add_flag("--json", args.show.json, "as a JSON object");
    info->add_flag("--raw", args.show.raw, rawHelp);

    auto* verify =
        addCommand(app, "verify",
                   "the library's structure rules (magic, index offset, data runs inside the "
                   "data region, and for editing index order and runs apart) and, in a sound "
                   "file, the entries a merge refuses; each problem once, then the verdict (exit "
                   "code 1 unless sound)",
                   [&] { command = [&](const Console& c) { verifyArchive(args.archive, c); }; });
    verify->add_option("ARCHIVE", args.archive, "the archive")->required();
}

void defineContents(CLI::App& app, Arguments& args, Command& command) {
    auto* extract = addCommand(
        app, "extract",
        "entries into files of DIR named after them (folders for '/'), each with its entry's "
        "time, and DIR/manifest.json for create; an existing file is replaced",
        [&] {
            command = [&](const Console& c) {
                extractEntries(args.archive, args.folder, args.names, c);
            };
        });
    extract->add_option("ARCHIVE", args.archive, "the archive")->required();
    extract->add_option("DIR", args.folder,
                        "the folder, created when missing; default: the current one (. before "
                        "NAMEs); - writes one entry to standard output");
    extract->add_option("NAME", args.names, "entry names or globs ('maps/*'); default: all");

    auto* create = addCommand(
        app, "create",
        "a new archive: empty, holding the given files and folders' files, or made from a "
        "manifest; built beside ARCHIVE and put in its place once whole",
        [&] {
            command = [&](const Console& c) {
                // The parser refuses --manifest together with FILEs, so this choice never drops
                // files that were given. With neither, args.files is empty, which is how an empty
                // archive is asked for.
                if (args.manifest.empty()) {
                    createFromFiles(args.archive, args.files, args.createKey(), c);
                } else {
                    createFromManifest(args.archive, args.manifest, c);
                }
            };
        });
    create
        ->add_option("ARCHIVE", args.archive,
                     "the archive; one there is replaced once the new one is whole")
        ->required();
    auto* files = create->add_option(
        "FILE", args.files,
        "files, each an entry named after its file name, and folders, each of their files "
        "named after its path inside the folder (maps/forest.map), or as the folder's "
        "manifest.json from extract records it");
    auto* manifest = create->add_option("--manifest", args.manifest,
                                        "manifest.json as extract writes it, in place of FILEs; "
                                        "its file paths are relative to its folder");
    // The manifest call receives no files and no key. FILE, --type and --lang are therefore each
    // excluded beside --manifest, rather than accepted and ignored.
    manifest->excludes(files);
    create
        ->add_option("--type", args.createType, "the entries' type (decimal or 0x hex; default 0)")
        ->excludes(manifest);
    create->add_option("--lang,--language", args.createLanguage, languageHelp)->excludes(manifest);

    auto* add =
        addCommand(app, "add",
                   "files and folders' files as entries named as create names them (or --name), "
                   "replacing those with the same key",
                   [&] {
                       command = [&](const Console& c) {
                           addEntries(args.archive, args.files, args.addKey.key(), c);
                       };
                   });
    add->add_option("ARCHIVE", args.archive, "the archive, created when missing")->required();
    add->add_option("FILE", args.files, "files or folders; - reads standard input (with --name)")
        ->required();
    // With required off, an omitted --name leaves the name empty and an omitted --type leaves the
    // "0" that addKey starts with.
    args.addKey.addTo(*add, false);

    auto* remove = addCommand(app, "delete", "removes the entry with exactly that key", [&] {
        command = [&](const Console& c) { deleteEntry(args.archive, args.deleteKey.key(), c); };
    });
    remove->add_option("ARCHIVE", args.archive, "the archive")->required();
    // Name and type are demanded, but the language still defaults to 0x0000, so an entry in
    // another language is matched only when --lang is given.
    args.deleteKey.addTo(*remove);

    auto* set = addCommand(app, "set", "header fields", [&] {
        command = [&](const Console& c) {
            // changes() is evaluated before setHeaderFields is entered, so a malformed value or a
            // set without options fails before the archive is touched.
            setHeaderFields(args.set.archive, args.set.changes(), c);
        };
    });
    set->add_option("ARCHIVE", args.set.archive, "the archive")->required();
    set->add_option("--revision", args.set.revision, "revision");
    set->add_option("--flags", args.set.flags, "flag word");
    set->add_option("--application-id", args.set.applicationID, "application ID (16 bytes)");
    set->add_option("--base-revision", args.set.baseRevision, "base revision");
}

void defineMaintenance(CLI::App& app, Arguments& args, Command& command) {
    auto* merge = addCommand(
        app, "merge",
        "the patcher's merge: PATCH's entries into INSTALLED, its revision, compaction", [&] {
            command = [&](const Console& c) {
                mergePatch(args.installed, args.patch, args.allowOlder, c);
            };
        });
    merge->add_option("INSTALLED", args.installed, "the archive to update")->required();
    merge->add_option("PATCH", args.patch, "the patch archive")->required();
    merge->add_flag("--allow-older", args.allowOlder,
                    "merge a patch whose revision is below INSTALLED's (the patcher refuses it)");

    auto* compact = addCommand(app, "compact", "packs the data and drops unreferenced bytes", [&] {
        command = [&](const Console& c) { compactArchive(args.archive, c); };
    });
    compact->add_option("ARCHIVE", args.archive, "the archive")->required();

    auto* repair =
        addCommand(app, "repair",
                   "finishes or undoes an interrupted merge, edit or compaction of ARCHIVE; "
                   "with no journal, fails on a damaged archive",
                   [&] {
                       command = [&](const Console& c) {
                           repairArchive(args.archive, args.discardForeignJournal, c);
                       };
                   });
    repair->add_option("ARCHIVE", args.archive, "the archive")->required();
    repair->add_flag("--discard-foreign-journal", args.discardForeignJournal,
                     "remove ARCHIVE's journal instead, only where it was written for another "
                     "file (a copy, or another revision put in its place) and so never applies, "
                     "or by an earlier version beside a reinstalled archive");

    auto* diff = addCommand(
        app, "diff",
        "the entries that differ (A added, M changed, D removed; exit code 0 equal, 1 different, "
        "2 trouble), or with -o the patch archive that makes OLD hold NEW's entries when merged",
        [&] {
            command = [&](const Console& c) {
                std::optional<std::uint32_t> revision;
                // Stays empty without --revision, so that diffArchives can tell "not given" from a
                // revision of 0.
                if (args.revision) revision = parseNumber(*args.revision, "--revision");
                // Must come before the call below, which may throw: parseAndRun reads args.failure
                // in its handlers, and the usual failure code would look like "different".
                if (args.output.empty()) args.failure = exitUsage;
                // Carries the outcome of the comparison out of the closure, whose type returns
                // nothing; parseAndRun returns it as the exit code.
                args.result =
                    diffArchives(args.oldArchive, args.newArchive, args.output, revision, c);
            };
        });
    diff->add_option("OLD", args.oldArchive, "the archive as installed")->required();
    diff->add_option("NEW", args.newArchive, "the archive as it should become")->required();
    auto* output = diff->add_option("-o,--output", args.output, "the patch archive to write");
    // A revision has a meaning only for a patch that is written, so the parser refuses it without
    // -o.
    diff->add_option("--revision", args.revision, "the patch's revision (default: NEW's)")
        ->needs(output);
}

void defineAuthoring(CLI::App& app, Arguments& args, Command& command) {
    auto* check = addCommand(
        app, "check-control",
        "reads patch.dat as the patcher does (line, column and reason of a fault), checks the "
        "sources and patch archives it names and shows what the patch will do",
        [&] { command = [&](const Console& c) { checkControl(args.target, c); }; });
    check->add_option("PATCH", args.target, "the patch folder, or its patch.dat")->required();

    // A short name for args.patchRequest. The closure may capture it by reference because it
    // refers to the object in parseAndRun, not to a local one.
    PatchRequest& request = args.patchRequest;
    auto* make = addCommand(
        app, "make-patch",
        "a patch folder (patch.dat, payload files, patch archives) that turns the installation "
        "OLD into NEW",
        [&] { command = [&](const Console& c) { makePatch(request, c); }; });
    make->add_option("OLD", request.oldFolder, "the installation as it is")->required();
    make->add_option("NEW", request.newFolder, "the installation as it should become")->required();
    make->add_option("OUT", request.outFolder,
                     "the patch folder: new, empty, or one that make-patch made (made anew)")
        ->required();
    make->add_option("--version", request.version, "the version the patch brings")->required();
    make->add_option("--language,--lang", request.language,
                     "the game's language, as LANGUAGE: takes it (deu); a LANGID (0x0407) or tag "
                     "(de-DE) gives its code")
        ->required();
    make->add_option("--title", request.title, "the status window's caption");
    make->add_option("--registry", request.registry, "a value written under the game's key")
        ->type_name("NAME=VALUE");
    make->add_option("--registry-path", request.registryPaths,
                     "a path inside the installation folder, written as an absolute path")
        ->type_name("NAME=RELATIVE");
    make->add_option("--patcher", request.patcher, "patcher.exe, copied into the patch folder");
}

// The names a command line can start with.
std::vector<std::string> commandNames(const CLI::App& app) {
    std::vector<std::string> names;
    // The empty filter makes CLI11 return every subcommand defined. Without an argument,
    // get_subcommands returns only those the parse has reached, which is none before app.parse.
    for (const CLI::App* command : app.get_subcommands({})) names.push_back(command->get_name());
    return names;
}

// Compares whole names exactly and returns null when none matches. The command stays owned by app.
const CLI::App* findCommand(const CLI::App& app, const std::string& name) {
    for (const CLI::App* command : app.get_subcommands({})) {
        if (command->get_name() == name) return command;
    }
    return nullptr;
}

// The options of app itself (for the tool, those that may come before the
// command), as typed.
std::vector<std::string> globalOptionNames(const CLI::App& app) {
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options()) {
        // CLI11 stores the names without their dashes; they are put back so that the list can be
        // compared with words as typed.
        for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        for (const std::string& name : option->get_snames()) names.push_back("-" + name);
    }
    return names;
}

// The global options and those of every command, for telling which one a
// word before the command is.
std::vector<std::string> everyOptionName(const CLI::App& app) {
    // A name that several commands have, such as --type, appears once for each of them.
    std::vector<std::string> names = globalOptionNames(app);
    for (const CLI::App* command : app.get_subcommands({})) {
        for (const std::string& name : globalOptionNames(*command)) names.push_back(name);
    }
    return names;
}

// "-q", "--verbose", or short flags together ("-qh").
bool isGlobalOption(const std::string& word, const std::vector<std::string>& names) {
    const auto known = [&](const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // The whole word is tried first. A word with two dashes is never split, while "-qh" passes
    // only if both "-q" and "-h" are known.
    if (known(word)) return true;
    if (word.rfind("--", 0) == 0) return false;
    // Skips the dash, so the word must not be empty. A lone "-" leaves no letters to test and
    // would pass, which is why isUnknownOption sorts it out beforehand.
    return std::all_of(word.begin() + 1, word.end(),
                       [&](char letter) { return known(std::string("-") + letter); });
}

bool isUnknownOption(const std::string& word, const std::vector<std::string>& globalNames) {
    // "-" stands for standard input or output and "--" ends the options, so neither counts as an
    // unknown option. A word is compared together with any "=value" attached to it.
    return word.rfind('-', 0) == 0 && word != "-" && word != "--" &&
           !isGlobalOption(word, globalNames);
}

// CLI11 would take a mistyped command for a stray argument and ask for a
// command; the first word that is no option must name one. Where it does
// not, an unknown option before it (a command's option put first, whose
// value looks like the command) is told as what is wrong.
void requireKnownCommand(const CLI::App& app, int argc, const char* const* argv) {
    const std::vector<std::string> globalNames = globalOptionNames(app);
    std::optional<std::string> unknownOption;
    // Starts at 1 because argv[0] is the program's own name.
    for (int index = 1; index < argc; ++index) {
        const std::string word = argv[index];
        if (word.rfind('-', 0) == 0) {
            // Only the first unknown option is kept, and the search goes on, since a command may
            // still follow.
            if (!unknownOption && isUnknownOption(word, globalNames)) unknownOption = word;
            continue;
        }
        // A known command ends the check even after an unknown option: in "--raw list ARCHIVE" the
        // word "list" is found, and the parser judges the rest.
        if (findCommand(app, word) != nullptr) return;
        // In "--lang deu add", "deu" is no command but probably the value of "--lang". Calling it
        // an unknown command would mislead, so the option is reported below.
        if (unknownOption) break;
        throw UsageError(unknownCommandText(word, commandNames(app)));
    }
    // Also reached when the words run out without a command. If no unknown option was seen, as
    // with a plain "--help" or an empty command line, the function returns and leaves the answer
    // to the parser.
    if (unknownOption) throw UsageError(surplusText({*unknownOption}, everyOptionName(app)));
}

void defineHelp(CLI::App& app, Arguments& args, Command& command) {
    auto* help = addCommand(app, "help", "the help of COMMAND, or the list of commands", [&] {
        command = [&](const Console& c) {
            if (args.helpTopic.empty()) {
                // help() would describe the help command itself, now chosen.
                c.out << app.get_formatter()->make_help(&app, app.get_name(),
                                                        CLI::AppFormatMode::Normal);
                return;
            }
            // The topic is checked only when the command runs. A wrong one gets the same text as a
            // mistyped command and ends with the usage exit code.
            const CLI::App* topic = findCommand(app, args.helpTopic);
            if (topic == nullptr)
                throw UsageError(unknownCommandText(args.helpTopic, commandNames(app)));
            c.out << topic->help(app.get_name());
        };
    });
    help->add_option("COMMAND", args.helpTopic, "a command");
}

// The subcommand the parser reached, for a usage error's first words.
std::string reachedCommand(const CLI::App& app) {
    // Here get_subcommands takes no filter and so returns what the parse reached. The list is
    // empty when parsing failed before any command, and the message then names none.
    const std::vector<CLI::App*> reached = app.get_subcommands();
    return reached.empty() ? "" : reached.front()->get_name();
}

// The options of the subcommand reached and the global ones, as typed.
std::vector<std::string> optionNames(const CLI::App& app) {
    std::vector<std::string> names;
    const std::vector<CLI::App*> reached = app.get_subcommands();
    // When no command was reached, app stands in for it and its names are simply listed twice,
    // which spares a null check.
    for (const CLI::App* scope : {&app, reached.empty() ? &app : reached.front()}) {
        for (const CLI::Option* option : scope->get_options()) {
            for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
        }
    }
    return names;
}

// CLI11's own text lists surplus arguments last first; they are told in the
// order given.
std::string parseErrorText(const CLI::App& app, const CLI::ParseError& error) {
    // CLI11 throws RequiredError for a missing argument as well. "tl2arc list" without ARCHIVE has
    // reached a command and keeps CLI11's text; only when no command was reached is the command
    // itself what is missing.
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr &&
        app.get_subcommands().empty()) {
        return "a command is required";
    }
    if (dynamic_cast<const CLI::ExtrasError*>(&error) == nullptr) return error.what();
    // The true makes CLI11 include the words left over in subcommands, not just those left at the
    // top level.
    return surplusText(app.remaining(true), optionNames(app));
}

// The flags write straight through this reference while the line is parsed, so verbosity must
// still exist then; parseAndRun passes the field of its own console copy.
void defineGlobalOptions(CLI::App& app, Verbosity& verbosity) {
    app.set_version_flag("--version", "tl2arc " TL2ARC_VERSION);
    app.set_help_all_flag("--help-all", "help for every subcommand");
    // Taken before or after the command, as git takes -q.
    app.fallthrough();
    // Kept so that --verbose can exclude it; with both flags given, the outcome would otherwise
    // depend on which callback ran last.
    auto* quiet = app.add_flag_callback(
        "-q,--quiet", [&] { verbosity = Verbosity::quiet; },
        "only results, warnings and errors: no progress bar, "
        "no summary");
    app.add_flag_callback(
           "-v,--verbose", [&] { verbosity = Verbosity::verbose; },
           "more detail: each entry create packs and each file extract writes, every problem "
           "verify finds, the equal files make-patch leaves out")
        ->excludes(quiet);
}

// The command line parsed and its command run; a failure of the command is
// reported here, with its exit code.
int parseAndRun(int argc, const char* const* argv, const Console& given) {
    CLI::App app("The archive tool for patch authors.", "tl2arc");
    app.require_subcommand(1);
    // The same command line on every system: "/x" is a path, never an option.
    app.allow_windows_style_options(false);
    // A copy, because the verbosity flags change it and the caller's console is const.
    Console console = given;
    // A CLI11 subcommand copies settings such as fallthrough, the windows-style switch and the
    // help flags from its parent when it is added. They must therefore be set before the commands
    // are defined, or "-q" after a command would not be accepted.
    defineGlobalOptions(app, console.verbosity);
    // Both must outlive the call of command below, since the closures and CLI11's options hold
    // references to them.
    Arguments args;
    Command command;
    defineReadCommands(app, args, command);
    defineContents(app, args, command);
    defineMaintenance(app, args, command);
    defineAuthoring(app, args, command);
    defineHelp(app, args, command);
    // bashCompletion gets app when the command runs, after all the commands have been defined,
    // this one included.
    addCommand(app, "completion", "prints the bash completion: source <(tl2arc completion bash)",
               [&] { command = [&](const Console& c) { c.out << bashCompletion(app); }; })
        ->add_option("SHELL", args.shell, "the shell")
        ->check(CLI::IsMember({"bash"}))
        ->required();
    try {
        // Looks at the raw words before CLI11 does, and needs the commands already defined in
        // order to recognise them.
        requireKnownCommand(app, argc, argv);
        app.parse(argc, argv);
    } catch (const UsageError& error) {
        // The parser has not run yet, so there is no reached command to name.
        printUsageError(console, "", error.what());
        return exitUsage;
    } catch (const CLI::Success& success) {
        // --help, --help-all, --version
        return app.exit(success, console.out, console.err);
    } catch (const CLI::ParseError& error) {
        // CLI::Success derives from CLI::ParseError, so its handler has to stay above this one;
        // otherwise --help and --version would end as usage errors.
        printUsageError(console, reachedCommand(app), parseErrorText(app, error));
        return exitUsage;
    }
    try {
        // Lives until the try block is left, so it covers the whole run of the command but neither
        // the parse nor the handlers below.
        const QuietLibrary quiet;
        // A parse that succeeded has reached exactly one subcommand, whose callback filled
        // command, so the function called here is not empty. The console already has its final
        // verbosity, even where -q came last on the line.
        command(console);
        return args.result;
    } catch (const UsageError& error) {
        // Values converted only when the command runs, such as --type, fail here. They end with
        // the same exit code as errors the parser finds, whatever args.failure says.
        printUsageError(console, reachedCommand(app), error.what());
        return exitUsage;
    } catch (const std::filesystem::filesystem_error& error) {
        // Its own text repeats the call's name and quotes; the path and the
        // system's reason say it.
        fmt::print(console.err, "tl2arc: {}: {}\n", error.path1().string(), error.code().message());
        // filesystem_error is a std::exception too, so this handler must stay above the general
        // one to have any effect.
        return args.failure;
    } catch (const std::exception& error) {
        fmt::print(console.err, "tl2arc: {}\n", error.what());
        return args.failure;
    }
}

}  // namespace

// The outermost guard: a std::exception that escapes parseAndRun becomes a message and an exit
// code instead of reaching the caller.
int runTool(int argc, const char* const* argv, const Console& console) {
    try {
        return parseAndRun(argc, argv, console);
    } catch (const std::exception& error) {
        // Building the command line allocates too; memory can run out there.
        fmt::print(console.err, "tl2arc: {}\n", error.what());
        // Arguments is already gone here, so the plain failure code is returned, even for a diff.
        return exitFailure;
    }
}

}  // namespace tl2arc
