// kelpa-call's store commands against the store the libraries write, in the Windows test hosts:
// an export imported into an empty store gives the same store byte for byte (by kelpa-call, and by
// the registry editor's own `reg import`); a dry run writes nothing; a file that reaches outside
// the store's root is refused whole; remove takes a key's tree, and only after a yes.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "loaded_library.h"
#include "registry_view.h"
#include "store_exports.h"
#include "unique_handle.h"

#ifdef _WIN32
namespace kelpa::test {
namespace {

using platform::UniqueHandle;
using platform::UniqueKey;

// Every value of the tree at `path`: its key path and name, its type and its bytes.
using Snapshot = std::map<std::pair<std::string, std::string>, std::pair<DWORD, std::string>>;

void TakeSnapshot(const std::string& path, Snapshot& snapshot) {
    UniqueKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        (void)key.release();
        return;
    }
    snapshot[{path, "<key>"}] = {0, ""};
    char name[16384];
    std::string data(65536, '\0');
    for (DWORD index = 0;; ++index) {
        DWORD name_size = sizeof name;
        DWORD data_size = static_cast<DWORD>(data.size());
        DWORD type = 0;
        if (RegEnumValueA(key.get(), index, name, &name_size, nullptr, &type,
                          reinterpret_cast<BYTE*>(data.data()), &data_size) != ERROR_SUCCESS) {
            break;
        }
        snapshot[{path, std::string(name, name_size)}] = {type, data.substr(0, data_size)};
    }
    for (DWORD index = 0;; ++index) {
        DWORD name_size = sizeof name;
        if (RegEnumKeyExA(key.get(), index, name, &name_size, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS) {
            break;
        }
        TakeSnapshot(path + "\\" + std::string(name, name_size), snapshot);
    }
}

// The same values as the store reads them: a REG_SZ up to its first NUL. The registry editor
// stores every text with a terminating NUL, which the store's own writes leave out.
Snapshot AsTheStoreReadsThem(Snapshot snapshot) {
    for (auto& [where, value] : snapshot) {
        if (value.first == REG_SZ) {
            value.second = value.second.substr(0, value.second.find('\0'));
        }
    }
    return snapshot;
}

Snapshot StoreSnapshot() {
    Snapshot snapshot;
    TakeSnapshot(kStoreRootPath, snapshot);
    return snapshot;
}

// Runs a command line to its end with no input (the end of input at once); its exit code.
DWORD RunToEnd(std::string command) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const UniqueHandle no_input(CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                            OPEN_EXISTING, 0, nullptr));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = no_input.get();
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                        &started)) {
        ADD_FAILURE() << "cannot start " << command;
        return 255;
    }
    const UniqueHandle process(started.hProcess);
    const UniqueHandle thread(started.hThread);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 255;
    GetExitCodeProcess(process.get(), &code);
    return code;
}

std::string KelpaCall(const std::string& arguments) {
    return std::string("\"") + KELPA_CALL_PROGRAM + "\" " + arguments;
}

std::string TempFile(const char* name) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    return std::string(folder) + name;
}

void WriteFile(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

class StoreTransfer : public ::testing::Test {
protected:
    void SetUp() override {
        DeleteKeyTree(kStoreRootPath);
        ASSERT_TRUE(store_.AllResolved());
    }
    void TearDown() override {
        DeleteKeyTree(kStoreRootPath);
        DeleteKeyTree("Software\\Kelpa-outside");
    }

    // A store with what a round trip must carry.
    void Fill() {
        const struct {
            const char* path;
            std::string text;
        } rows[] = {
            {"rt\\quotes", "say \"hi\" \"\""},
            {"rt\\backslashes", "C:\\dir\\ and \\\\server\\"},
            {"rt\\caf\xe9 cr\xe8me", "\xe0 bient\xf4t \xfc\xdf \x80 \xa3"},
            {"rt\\empty", ""},
            {"rt\\", "the key's own value"},
            {"rt\\longest", std::string(259, 'L')},
            {"rt\\longer", std::string(4000, 'M')},
            {"rt\\tab", "a\tb"},
            {"rt\\lines", "one\r\ntwo\n"},
            {"\\root value", "at the root"},
            {"rt\\a\\b\\c\\d\\e\\f\\g\\h\\i\\j\\deep", "ten levels"},
        };
        for (const auto& row : rows) {
            ASSERT_EQ(store_.SetString(row.path, row.text), 0) << row.path;
        }
        ASSERT_EQ(store_.SetInteger("rt\\count", -42), 0);
        ASSERT_EQ(store_.SetDouble("rt\\level", 1.5), 0);
        // Values of other programs, of other types.
        SetValue(StorePath("rt"), "binary", REG_BINARY, std::string("\x00\x01\xff", 3));
        SetValue(StorePath("rt"), "dword", REG_DWORD, std::string("\x2a\x00\x00\x00", 4));
    }

    LoadedLibrary library_{"KELPA_BASE"};
    StoreExports store_{library_};
};

TEST_F(StoreTransfer, AnExportImportedIntoAnEmptyStoreGivesTheSameStore) {
    Fill();
    const Snapshot before = StoreSnapshot();
    const std::string file = TempFile("kelpa-store-transfer.reg");
    ASSERT_EQ(RunToEnd(KelpaCall("store export \"" + file + "\"")), 0u);
    DeleteKeyTree(kStoreRootPath);

    ASSERT_EQ(RunToEnd(KelpaCall("store import \"" + file + "\" --dry-run")), 0u);
    EXPECT_FALSE(KeyExists(kStoreRootPath)) << "a dry run wrote";

    ASSERT_EQ(RunToEnd(KelpaCall("store import \"" + file + "\"")), 0u);
    EXPECT_EQ(StoreSnapshot(), before);
    EXPECT_EQ(store_.GetString("rt\\longest"), std::string(259, 'L'));

    // The registry editor's own import takes the same file.
    DeleteKeyTree(kStoreRootPath);
    ASSERT_EQ(RunToEnd("reg.exe import \"" + file + "\""), 0u);
    EXPECT_EQ(AsTheStoreReadsThem(StoreSnapshot()), AsTheStoreReadsThem(before));
    DeleteFileA(file.c_str());
}

TEST_F(StoreTransfer, AKeyIsExportedWithItsTreeAlone) {
    Fill();
    const std::string file = TempFile("kelpa-store-key.reg");
    ASSERT_EQ(RunToEnd(KelpaCall("store export \"" + file + "\" rt\\a\\b")), 0u);
    Snapshot expected;
    TakeSnapshot(StorePath("rt\\a\\b"), expected);
    DeleteKeyTree(kStoreRootPath);
    ASSERT_EQ(RunToEnd(KelpaCall("store import \"" + file + "\"")), 0u);
    EXPECT_EQ(StoreSnapshot().size(), expected.size() + 3);  // the root, rt and rt\a, created empty
    Snapshot imported;
    TakeSnapshot(StorePath("rt\\a\\b"), imported);
    EXPECT_EQ(imported, expected);
    EXPECT_NE(RunToEnd(KelpaCall("store export \"" + file + "\" missing")), 0u);
    DeleteFileA(file.c_str());
}

TEST_F(StoreTransfer, AFileReachingOutsideTheRootIsRefusedWithNothingWritten) {
    const std::string file = TempFile("kelpa-store-outside.reg");
    for (const std::string outside :
         {"[HKEY_CURRENT_USER\\Software\\Kelpa-outside]", "[HKEY_CURRENT_USER\\Software\\TORVANEXIALX]",
          "[HKEY_CURRENT_USER\\Software\\TORVANEXIAL\\\\x]", "[HKEY_LOCAL_MACHINE\\Software\\TORVANEXIAL]",
          "[-HKEY_CURRENT_USER\\Software\\Kelpa-outside]"}) {
        SCOPED_TRACE(outside);
        WriteFile(
            file,
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\TORVANEXIAL\\inside]\r\n\"a\"=\"1\"\r\n\r\n" +
                outside + "\r\n\"b\"=\"2\"\r\n");
        EXPECT_EQ(RunToEnd(KelpaCall("store import \"" + file + "\"")), 1u);
        EXPECT_FALSE(KeyExists(kStoreRootPath));
        EXPECT_FALSE(KeyExists("Software\\Kelpa-outside"));
        EXPECT_FALSE(KeyExists("Software\\TORVANEXIALX"));
    }
    DeleteFileA(file.c_str());
}

TEST_F(StoreTransfer, RemoveTakesAKeysTreeOnlyAfterAYes) {
    Fill();
    // No answer (the end of input) is no.
    EXPECT_EQ(RunToEnd(KelpaCall("store remove rt")), 1u);
    EXPECT_TRUE(KeyExists(StorePath("rt")));
    EXPECT_EQ(RunToEnd(KelpaCall("store remove rt\\a --yes")), 0u);
    EXPECT_FALSE(KeyExists(StorePath("rt\\a")));
    EXPECT_TRUE(KeyExists(StorePath("rt")));
    EXPECT_EQ(RunToEnd(KelpaCall("store remove rt\\a --yes")), 1u);
    EXPECT_EQ(RunToEnd(KelpaCall("store remove \\rt --yes")), 2u);
    EXPECT_EQ(RunToEnd(KelpaCall("store remove --all --yes")), 0u);
    EXPECT_FALSE(KeyExists(kStoreRootPath));
}

}  // namespace
}  // namespace kelpa::test
#endif
