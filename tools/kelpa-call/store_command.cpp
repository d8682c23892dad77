/*
 * Carries out the store subcommands list, export, import and remove on the registry tree below
 * HKEY_CURRENT_USER at the store's root. RunStoreCommand sorts out the words and calls List,
 * Export, Import or Remove, and each of these returns the process's exit code. List and Export go
 * through TreeOf, which checks the key name and then reads the tree depth-first with ReadTree and
 * ReadKey. Import parses a file and refuses it whole unless every key passes Refusal. It then
 * works out the change lines with Changes and either prints them or writes each key with Apply.
 */
#include "store_command.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "call_arguments.h"
#include "registry_file.h"
#include "unique_handle.h"
#include "variable_path.h"

namespace kelpa::call {
namespace {

using kelpa::platform::UniqueKey;

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The registry's own limits: a key name has at most 255 characters, a value name 16,383; ANSI
// names may take two bytes a character in a double-byte code page.
constexpr std::size_t kMostKeyNameLength = 255;
constexpr std::size_t kMostValueNameLength = 16383;
// The + 1 is room for the NUL the ANSI enumeration functions write after a name: 32,767 bytes for
// a value name, 511 for a key name.
constexpr DWORD kValueNameRoom = 2 * kMostValueNameLength + 1;
constexpr DWORD kKeyNameRoom = 2 * kMostKeyNameLength + 1;

// The store's root as a path below HKEY_CURRENT_USER; every key this file opens, creates or
// removes is named relative to HKEY_CURRENT_USER.
const std::string kRoot(kelpa::store::kRootKeyName);

// stdout is flushed first, so that on a shared console the error comes after what was already
// printed. The exit code is returned so that callers can write return Failed(...).
int Failed(const std::string& line) {
    std::fflush(stdout);
    std::fprintf(stderr, "kelpa-call: %s\n", line.c_str());
    return kExitFailed;
}

int Usage(const std::string& line) {
    std::fflush(stdout);
    std::fprintf(stderr,
                 "kelpa-call: %s\n"
                 "usage: kelpa-call store list [key]\n"
                 "       kelpa-call store export <file> [key]\n"
                 "       kelpa-call store import <file> [--dry-run]\n"
                 "       kelpa-call store remove <key> [--yes]\n"
                 "       kelpa-call store remove --all [--yes]\n",
                 line.c_str());
    return kExitUsage;
}

// The full path below HKEY_CURRENT_USER of a key named below the store's root, or nothing for a
// name the libraries would not take (a leading, doubled or trailing backslash).
std::optional<std::string> StoreKeyPath(std::string_view key) {
    // Example: the key a\b gives the root, a backslash and then a\b. An empty key names the root
    // itself.
    const std::string path = key.empty() ? kRoot : kRoot + "\\" + std::string(key);
    if (!IsAtOrBelow(path, kRoot)) {
        return std::nullopt;
    }
    return path;
}

// A key's name below the store's root, for messages: "" shows as the root's own path.
std::string Shown(const std::string& path) { return "HKEY_CURRENT_USER\\" + path; }

std::string TypeName(DWORD type) {
    switch (type) {
        case REG_SZ:
            return "REG_SZ";
        case REG_EXPAND_SZ:
            return "REG_EXPAND_SZ";
        case REG_BINARY:
            return "REG_BINARY";
        case REG_DWORD:
            return "REG_DWORD";
        case REG_MULTI_SZ:
            return "REG_MULTI_SZ";
        default:
            return "type " + std::to_string(type);
    }
}

// One key as read: its values (a REG_SZ as the store reads it: up to its first NUL, so that
// Wine's added NUL is not taken for data) and its subkeys' names.
struct KeyContents {
    std::vector<FileValue> values;
    std::vector<std::string> subkeys;
};

std::optional<KeyContents> ReadKey(HKEY key) {
    DWORD longest_data = 0;
    // Only the longest data size is asked for; it sizes the one data buffer that is reused for
    // every value.
    if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         &longest_data, nullptr, nullptr) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    KeyContents contents;
    std::string name(kValueNameRoom, '\0');
    // Twice the longest data: an ANSI text may take up to two bytes a character.
    std::string data(2 * static_cast<std::size_t>(longest_data) + 2, '\0');
    // Each value is read by its index until ERROR_NO_MORE_ITEMS. Any other result, such as a
    // buffer too small when the key changes while it is read, makes the whole key unreadable.
    for (DWORD index = 0;; ++index) {
        DWORD name_size = kValueNameRoom;
        DWORD data_size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        const LONG read = RegEnumValueA(key, index, name.data(), &name_size, nullptr, &type,
                                        reinterpret_cast<BYTE*>(data.data()), &data_size);
        if (read == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (read != ERROR_SUCCESS) {
            return std::nullopt;
        }
        // The returned sizes leave out a name's NUL, so the copies hold exactly the bytes. Types
        // other than REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ included, keep their NULs.
        FileValue value{name.substr(0, name_size), false, type, data.substr(0, data_size)};
        if (type == REG_SZ) {
            value.data = value.data.substr(0, value.data.find('\0'));
        }
        contents.values.push_back(std::move(value));
    }
    std::string subkey(kKeyNameRoom, '\0');
    for (DWORD index = 0;; ++index) {
        DWORD size = kKeyNameRoom;
        const LONG read = RegEnumKeyExA(key, index, subkey.data(), &size, nullptr, nullptr, nullptr, nullptr);
        if (read == ERROR_NO_MORE_ITEMS) {
            break;
        }
        if (read != ERROR_SUCCESS) {
            return std::nullopt;
        }
        contents.subkeys.push_back(subkey.substr(0, size));
    }
    return contents;
}

// The tree at `path`, the key itself first and each subkey's tree after it; false when a key could
// not be read.
bool ReadTree(const std::string& path, std::vector<FileKey>& tree) {
    UniqueKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return false;
    }
    const std::optional<KeyContents> contents = ReadKey(key.get());
    if (!contents) {
        return false;
    }
    // Each FileKey carries the full path below HKEY_CURRENT_USER, the form Export writes and
    // Refusal checks. A failure leaves the tree partly filled, and TreeOf then drops it.
    tree.push_back({path, false, contents->values});
    for (const std::string& subkey : contents->subkeys) {
        if (!ReadTree(path + "\\" + subkey, tree)) {
            return false;
        }
    }
    return true;
}

bool KeyExists(const std::string& path) {
    UniqueKey key;
    // Any failure to open, not only a missing key, counts as absent.
    return RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// The tree of the key named on the command line; a failure line when there is none.
std::optional<std::vector<FileKey>> TreeOf(std::string_view key, std::string& failure) {
    // Three failures are told apart: a malformed name, a key that is not there, and a tree that
    // could not be read in full.
    const std::optional<std::string> path = StoreKeyPath(key);
    if (!path) {
        failure = "\"" + std::string(key) +
                  "\" is not a key name of the store (no backslash at its start or end, none doubled)";
        return std::nullopt;
    }
    if (!KeyExists(*path)) {
        failure = "the store has no key " + Shown(*path);
        return std::nullopt;
    }
    std::vector<FileKey> tree;
    if (!ReadTree(*path, tree)) {
        failure = "the key " + Shown(*path) + " could not be read whole";
        return std::nullopt;
    }
    return tree;
}

std::string ShownValue(const FileValue& value) {
    if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
        return "\"" + PrintableText(value.data) + "\"";
    }
    // The number is read in the machine's byte order, little-endian on Windows, so 2a 00 00 00
    // shows as 42. A REG_DWORD of any other size shows as its bytes.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        DWORD number = 0;
        std::memcpy(&number, value.data.data(), 4);
        return std::to_string(number);
    }
    return PrintableText(value.data);
}

int List(std::string_view key) {
    std::string failure;
    const auto tree = TreeOf(key, failure);
    if (!tree) {
        return Failed(failure);
    }
    for (const FileKey& listed : *tree) {
        // Paths are shown below the root with a trailing backslash: the root itself prints as a
        // lone backslash, and its subkey a\b prints as a\b\.
        const std::string below =
            listed.path.size() > kRoot.size() ? listed.path.substr(kRoot.size() + 1) : "";
        std::printf("%s\\\n", PrintableText(below).c_str());
        for (const FileValue& value : listed.values) {
            std::printf("  %s  %s  %s\n",
                        value.name.empty() ? "@" : ("\"" + PrintableText(value.name) + "\"").c_str(),
                        TypeName(value.type).c_str(), ShownValue(value).c_str());
        }
    }
    std::fflush(stdout);
    return kExitDone;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
    // Binary mode keeps each CR LF as it is in the file; the parser takes either line end.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    for (std::size_t read; (read = std::fread(chunk, 1, sizeof chunk, file)) > 0;) {
        text.append(chunk, read);
    }
    // fread returns 0 both at the end of the file and on an error; ferror tells the two apart.
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? std::nullopt : std::optional<std::string>(text);
}

int Export(const std::string& file_path, std::string_view key) {
    std::string failure;
    const auto tree = TreeOf(key, failure);
    if (!tree) {
        return Failed(failure);
    }
    const std::string text = FormatRegistryFile(*tree);
    // Binary mode, so that the text mode's line-end translation does not turn the CR LF from
    // FormatRegistryFile into CR CR LF.
    std::FILE* file = std::fopen(file_path.c_str(), "wb");
    if (file == nullptr) {
        return Failed("cannot write " + file_path);
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fclose is checked too, since buffered bytes are written out when the file is closed.
    if (std::fclose(file) != 0 || !written) {
        return Failed("cannot write " + file_path + " whole");
    }
    std::size_t values = 0;
    for (const FileKey& exported : *tree) {
        values += exported.values.size();
    }
    std::printf("exported %zu keys and %zu values to %s\n", tree->size(), values, file_path.c_str());
    std::fflush(stdout);
    return kExitDone;
}

// Why a file's key may not be imported, or nothing: it lies at or below the store's root, and each
// of its levels and values fits the registry's limits.
std::optional<std::string> Refusal(const FileKey& key) {
    // Keys to remove are checked as well, so a file cannot remove a key outside the store.
    if (!IsAtOrBelow(key.path, kRoot)) {
        return "the key " + Shown(key.path) + " is outside the store (" + Shown(kRoot) + ")";
    }
    std::string_view rest = key.path;
    // Walks the levels between backslashes, counting their length in bytes; Software\A gives
    // Software and then A. The min takes care of the last level, which has no backslash after it,
    // and empties the rest.
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\\'), rest.size());
        if (end > kMostKeyNameLength) {
            return "the key " + Shown(key.path) + " has a level longer than the registry takes";
        }
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    for (const FileValue& value : key.values) {
        if (value.name.size() > kMostValueNameLength) {
            return "a value name in " + Shown(key.path) + " is longer than the registry takes";
        }
    }
    return std::nullopt;
}

// What the registry holds now for one value, for the dry run: nothing, or the value as read.
std::optional<FileValue> CurrentValue(const std::string& key_path, const std::string& name) {
    UniqueKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key_path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    DWORD type = 0;
    DWORD size = 0;
    // The first call asks only for the size, and the second reads the data. Any failure, a value
    // that grew between the two calls included, reads as no value, so the dry run then reports a
    // set.
    if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::string data(static_cast<std::size_t>(size) + 1, '\0');
    if (RegQueryValueExA(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                         &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    data.resize(size);
    // The text is cut at the first NUL, as ReadKey does, so a stored ab with its NUL equals the
    // file's ab and is not reported as changed.
    if (type == REG_SZ) {
        data = data.substr(0, data.find('\0'));
    }
    return FileValue{name, false, type, data};
}

std::string ValuePath(const FileKey& key, const FileValue& value) {
    return Shown(key.path) + "\\" + (value.name.empty() ? "@" : PrintableText(value.name));
}

// The lines of what importing `keys` would change; unchanged values say nothing.
std::vector<std::string> Changes(const std::vector<FileKey>& keys) {
    // Each line is judged against the registry as it is before the import, not as the earlier
    // lines of the same file would leave it. Values listed under a removed key are not looked at,
    // and Apply does not write them either.
    std::vector<std::string> lines;
    for (const FileKey& key : keys) {
        if (key.remove) {
            if (KeyExists(key.path)) {
                lines.push_back("remove key " + Shown(key.path) + " and everything below it");
            }
            continue;
        }
        // For a key that does not exist yet, CurrentValue fails, so every value in it is reported
        // as set.
        if (!KeyExists(key.path)) {
            lines.push_back("create key " + Shown(key.path));
        }
        for (const FileValue& value : key.values) {
            const std::optional<FileValue> now = CurrentValue(key.path, value.name);
            if (value.remove) {
                if (now) {
                    lines.push_back("remove " + ValuePath(key, value));
                }
            } else if (!now) {
                lines.push_back("set " + ValuePath(key, value) + " = " + ShownValue(value));
            } else if (now->type != value.type || now->data != value.data) {
                lines.push_back("change " + ValuePath(key, value) + " from " + ShownValue(*now) + " to " +
                                ShownValue(value));
            }
        }
    }
    return lines;
}

// Writes one key of the file; the failure line, or nothing.
std::optional<std::string> Apply(const FileKey& key) {
    if (key.remove) {
        // A key that is already gone is not an error. RegDeleteKeyA follows for the key itself,
        // and its result is ignored, since the key may already be gone.
        const LONG removed = RegDeleteTreeA(HKEY_CURRENT_USER, key.path.c_str());
        if (removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND) {
            RegDeleteKeyA(HKEY_CURRENT_USER, key.path.c_str());
            return std::nullopt;
        }
        return "the key " + Shown(key.path) + " could not be removed (error " + std::to_string(removed) + ")";
    }
    UniqueKey opened;
    // Opens the key, or creates it along with any missing levels above it. An existing key keeps
    // the values the file does not name.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, opened.put(), nullptr) != ERROR_SUCCESS) {
        return "the key " + Shown(key.path) + " could not be created";
    }
    for (const FileValue& value : key.values) {
        LONG done = ERROR_SUCCESS;
        if (value.remove) {
            done = RegDeleteValueA(opened.get(), value.name.c_str());
            // Removing a value that is not there counts as done.
            done = done == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : done;
        } else {
            // A REG_SZ as the store writes it: its characters, no NUL.
            done = RegSetValueExA(opened.get(), value.name.c_str(), 0, value.type,
                                  reinterpret_cast<const BYTE*>(value.data.data()),
                                  static_cast<DWORD>(value.data.size()));
        }
        // The first failure stops the import: the values before it in this key, and all earlier
        // keys, stay written.
        if (done != ERROR_SUCCESS) {
            return "the value " + ValuePath(key, value) + " could not be written (error " +
                   std::to_string(done) + ")";
        }
    }
    return std::nullopt;
}

int Import(const std::string& file_path, bool dry_run) {
    const std::optional<std::string> text = ReadWholeFile(file_path);
    if (!text) {
        return Failed("cannot read " + file_path);
    }
    const ParsedFile parsed = ParseRegistryFile(*text);
    if (!parsed.ok) {
        return Failed(file_path + ": " + parsed.error + "; nothing imported");
    }
    // The whole file is checked before the first write.
    for (const FileKey& key : parsed.keys) {
        if (const auto refusal = Refusal(key)) {
            return Failed(file_path + ": " + *refusal + "; nothing imported");
        }
    }
    // The changes are worked out before any write. The count printed after the import therefore
    // measures the registry as it was before.
    const std::vector<std::string> changes = Changes(parsed.keys);
    if (dry_run) {
        for (const std::string& line : changes) {
            std::printf("would %s\n", line.c_str());
        }
        std::printf("%zu changes; dry run: nothing written\n", changes.size());
        std::fflush(stdout);
        return kExitDone;
    }
    for (const FileKey& key : parsed.keys) {
        if (const auto failure = Apply(key)) {
            return Failed(file_path + ": " + *failure + "; the keys before it were imported");
        }
    }
    std::printf("imported %s: %zu changes\n", file_path.c_str(), changes.size());
    std::fflush(stdout);
    return kExitDone;
}

// Asks on the console; only an answer beginning with y or Y agrees. No answer (end of input) is no.
bool UserAgrees(const std::string& question) {
    std::printf("%s [y/N] ", question.c_str());
    std::fflush(stdout);
    char answer[16] = {};
    if (std::fgets(answer, sizeof answer, stdin) == nullptr) {
        std::printf("\n");
        return false;
    }
    // Only the first character counts: y, yes and Yes agree, while n, no and a blank line do not.
    return answer[0] == 'y' || answer[0] == 'Y';
}

int Remove(std::string_view key, bool all, bool yes) {
    // An empty key without --all is refused as a usage error, so only --all can remove the root.
    const std::optional<std::string> path = all ? std::optional<std::string>(kRoot) : StoreKeyPath(key);
    if (!path || (!all && key.empty())) {
        return Usage("\"" + std::string(key) +
                     "\" is not a key name of the store; the whole store is removed with --all");
    }
    if (!KeyExists(*path)) {
        return Failed("the store has no key " + Shown(*path) + ": nothing removed");
    }
    if (!yes && !UserAgrees("Remove " + Shown(*path) + " and everything below it?")) {
        return Failed("not removed: the answer was not yes");
    }
    // The key was seen to exist above, so any error here, not found included, is a failure.
    const LONG removed = RegDeleteTreeA(HKEY_CURRENT_USER, path->c_str());
    if (removed != ERROR_SUCCESS) {
        return Failed("the key " + Shown(*path) + " could not be removed (error " + std::to_string(removed) +
                      ")");
    }
    // RegDeleteTreeA removes the key's contents and, given a subkey name, the key too; make sure.
    RegDeleteKeyA(HKEY_CURRENT_USER, path->c_str());
    if (KeyExists(*path)) {
        return Failed("the key " + Shown(*path) + " is still there");
    }
    std::printf("removed %s\n", Shown(*path).c_str());
    std::fflush(stdout);
    return kExitDone;
}

}  // namespace

int RunStoreCommand(const std::vector<std::string>& words) {
    if (words.empty()) {
        return Usage("a store command is needed");
    }
    const std::string& command = words[0];
    std::vector<std::string> rest(words.begin() + 1, words.end());
    // Removes the first copy of `flag` wherever it stands, so flags may come before or after the
    // other words. A second copy stays and counts as an argument.
    const auto take_flag = [&](std::string_view flag) {
        for (auto at = rest.begin(); at != rest.end(); ++at) {
            if (*at == flag) {
                rest.erase(at);
                return true;
            }
        }
        return false;
    };
    if (command == "list" && rest.size() <= 1) {
        return List(rest.empty() ? "" : rest[0]);
    }
    if (command == "export" && (rest.size() == 1 || rest.size() == 2)) {
        return Export(rest[0], rest.size() == 2 ? rest[1] : "");
    }
    if (command == "import") {
        const bool dry_run = take_flag("--dry-run");
        if (rest.size() == 1) {
            return Import(rest[0], dry_run);
        }
    }
    if (command == "remove") {
        const bool yes = take_flag("--yes");
        const bool all = take_flag("--all");
        // --all goes with no key. remove --all a, and remove with neither --all nor exactly one
        // key, fall through to the usage message.
        if (all && rest.empty()) {
            return Remove("", true, yes);
        }
        if (!all && rest.size() == 1) {
            return Remove(rest[0], false, yes);
        }
    }
    // Unknown commands, and any argument count not matched above, end here with exit code 2.
    return Usage("\"store " + command + "\" does not take these arguments");
}

}  // namespace kelpa::call
