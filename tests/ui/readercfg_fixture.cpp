/*
 * Starts and stops the programs under test for the readercfg UI fixtures and gives the tests
 * helpers over the window, the serial line and readersim's log. ReadercfgUi::SetUp skips where no
 * window can be created; otherwise it launches readercfg and waits for its main window and
 * settings dialog. ReadercfgUi::TearDown closes any message box and the main window, then expects
 * exit code 0, or terminates the program and fails. ReadercfgWithPorts::SetUp opens COM22 and
 * holds COM2, then launches readersim and waits until its log names COM21, and only then starts
 * readercfg, so its port listing meets every port already taken. Its TearDown closes readercfg
 * first, then ends readersim, releases COM2 and deletes the log.
 */
#include "tests/ui/readercfg_fixture.h"

#include <fstream>
#include <iterator>

#include "tests/platform/com_pair.h"

#if !defined(READERCFG_EXE) || !defined(READERSIM_EXE)
#error "READERCFG_EXE and READERSIM_EXE name the programs under test"
#endif

namespace {

// readersim's settings port as the operator's reader would have it; these values exist only
// in its replies.
const char* const READERSIM_OPTIONS =
    " --no-udp --serial COM21 --ip 10.20.30.40 --mask 255.255.0.0 --gateway 10.20.0.1"
    " --options 4,3,2 --version \"QKR-M7 2.4\"";

// readersim.exe with its output in `logPath`; the log file is inherited, so it is opened for
// inheritance and closed here once the child has it.
bool startReadersim(const std::string& logPath, const std::string& moreOptions,
                    ui::Program* program) {
    // The log handle must be inheritable, and CreateProcessA is called with bInheritHandles TRUE,
    // or the child could not write through the standard handles set below.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    // FILE_SHARE_READ lets readersimLog read the file while readersim still writes it;
    // CREATE_ALWAYS empties it, since every test in this process uses the same path.
    HANDLE log = CreateFileA(logPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return false;
    std::string file = ui::windowsPath(READERSIM_EXE);
    // The executable path is quoted so a path with spaces stays one argument. The string is handed
    // over as a writable buffer because CreateProcessA may modify its command line.
    std::string commandLine = "\"" + file + "\"" + READERSIM_OPTIONS + moreOptions;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = log;
    startup.hStdError = log;
    PROCESS_INFORMATION info{};
    BOOL started = CreateProcessA(file.c_str(), &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr,
                                  nullptr, &startup, &info);
    // Closed whether or not the start succeeded: a started child holds its own inherited copy, and
    // a failed start would otherwise leak the handle.
    CloseHandle(log);
    if (!started) return false;
    // Only the process handle is kept, for terminating readersim in TearDown.
    CloseHandle(info.hThread);
    program->process = info.hProcess;
    program->pid = info.dwProcessId;
    return true;
}

}  // namespace

void ReadercfgUi::SetUp() {
    if (!ui::windowsCanBeCreated())
        GTEST_SKIP() << "no window can be created here: Wine needs an X display (set DISPLAY to "
                        "a running X server or Xvfb)";
    startReadercfg();
}

void ReadercfgUi::startReadercfg() {
    ASSERT_TRUE(ui::startProgram(READERCFG_EXE, &program_)) << "cannot start " << READERCFG_EXE;
    main_ = ui::waitForTopWindow(program_.pid, readercfg::MAIN_CLASS);
    ASSERT_NE(main_, nullptr) << "readercfg shows no window of class " << readercfg::MAIN_CLASS;
    // The dialog's controls can come after the top window, so this wait keeps tests from looking
    // them up too early.
    ASSERT_TRUE(ui::waitUntil([&] { return control(readercfg::OPEN_CLOSE) != nullptr; }))
        << "the settings dialog is missing";
}

void ReadercfgUi::TearDown() {
    // No process means the start failed, and there is nothing to close or check.
    if (!program_.process) return;
    // A message box left open belongs to the test that failed; it must not keep the program.
    if (HWND box = ui::findTopWindow(program_.pid, readercfg::DIALOG_CLASS)) ui::requestClose(box);
    if (IsWindow(main_)) ui::requestClose(main_);
    // A negative result means the program had not exited within the timeout; it is terminated, and
    // its exit code is not checked.
    long code = ui::waitForExit(program_, ui::DEFAULT_TIMEOUT_MS);
    if (code < 0) {
        ui::terminate(program_);
        ADD_FAILURE() << "readercfg was still running after its window was closed";
        return;
    }
    EXPECT_EQ(code, 0) << "readercfg's exit code";
    ui::release(program_);
}

HWND ReadercfgUi::control(int id) {
    return ui::findControl(main_, id);
}

bool ReadercfgUi::waitForText(int id, const std::string& expected, int timeoutMs) {
    // text(id) is read again on every poll, so the comparison is against the control's current
    // text.
    return ui::waitUntil([&] { return text(id) == expected; }, timeoutMs);
}

bool ReadercfgUi::selectPort(const std::string& name) {
    // The items are read once; the index k passed to comboSelect is their position in this list.
    // If no item has this name, the result is false.
    std::vector<std::string> ports = ui::comboItems(control(readercfg::PORT_LIST));
    for (std::size_t k = 0; k < ports.size(); ++k)
        if (ports[k] == name)
            return ui::comboSelect(control(readercfg::PORT_LIST), static_cast<int>(k));
    return false;
}

HWND ReadercfgUi::awaitMessageBox(int timeoutMs) {
    HWND box = nullptr;
    // box is assigned inside the predicate, so the last handle found is returned. The wait's own
    // result is not needed, because a null box already means none came.
    ui::waitUntil(
        [&] { return (box = ui::findTopWindow(program_.pid, readercfg::DIALOG_CLASS)) != nullptr; },
        timeoutMs);
    return box;
}

void ReadercfgWithPorts::SetUp() {
    if (!ui::windowsCanBeCreated())
        GTEST_SKIP() << "no window can be created here: Wine needs an X display";
    // COM22 is opened and COM2 held before readercfg starts. Where opens are exclusive, this is
    // what keeps them off its port list.
    ASSERT_TRUE(reader_.open(com_pair::comPath(TEST_READER_FAR_PORT).c_str()))
        << reader_.errorText() << ": run through tests/ui/readercfg_ui_test.sh, which lays the "
        << "COM lines";
    held_ = hold(HELD_PORT);
    ASSERT_NE(held_, nullptr) << "COM" << HELD_PORT << ": error " << GetLastError();

    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    // The name holds this process's id, so runs in separate processes do not share a log.
    readersimLogPath_ =
        std::string(folder) + "readersim-" + std::to_string(GetCurrentProcessId()) + ".log";
    ASSERT_TRUE(startReadersim(readersimLogPath_, readersimMoreOptions_, &readersim_))
        << "cannot start " << READERSIM_EXE;
    // Its port is open once it names it.
    ASSERT_TRUE(waitForReadersim("serial: COM21", 20000)) << readersimLog();
    ReadercfgUi::SetUp();
}

void ReadercfgWithPorts::TearDown() {
    ReadercfgUi::TearDown();
    // readersim is not asked to exit; it is terminated.
    if (readersim_.process) ui::terminate(readersim_);
    if (held_) CloseHandle(held_);
    DeleteFileA(readersimLogPath_.c_str());
}

Bytes ReadercfgWithPorts::receive(std::size_t expected) {
    return com_pair::readUpTo(reader_, expected);
}

void ReadercfgWithPorts::send(const Bytes& bytes) {
    // A failed ASSERT here returns only from this helper; the calling test goes on unless it
    // checks for the fatal failure itself.
    ASSERT_TRUE(reader_.write(bytes.data(), static_cast<int>(bytes.size()))) << reader_.errorText();
}

std::string ReadercfgWithPorts::readersimLog() {
    // Reads the whole log on every call. A log that cannot be opened yields an empty string.
    std::ifstream file(readersimLogPath_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

HANDLE ReadercfgWithPorts::hold(int port) {
    // Share mode 0 makes any later open of the port fail while this handle is held.
    // INVALID_HANDLE_VALUE becomes null so that TearDown's `if (held_)` and the callers' null
    // checks work.
    HANDLE handle = CreateFileA(com_pair::comPath(port).c_str(), GENERIC_READ, 0, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool ReadercfgWithPorts::waitForReadersim(const std::string& fragment, int timeoutMs) {
    // The whole log is reread on every poll, so a line written in several pieces is found once it
    // is complete.
    return ui::waitUntil([&] { return readersimLog().find(fragment) != std::string::npos; },
                         timeoutMs);
}
