// uidriver: the UI driver as a console tool, so shell scripts can operate the programs. One
// call runs a sequence of commands against one program; exit code 0 when all of them worked,
// 1 at the first that did not, 2 for a usage error.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/ui/tagmon_window.h"
#include "tools/uidriver/control_names.h"
#include "tools/uidriver/ui_driver.h"

namespace {

// run prints this to stderr and returns 2, both for an unknown option and when no command follows
// the options.
const char* const USAGE =
    "usage: uidriver [--pid N] [--class NAME] [--timeout MS] COMMAND [ARG]... [COMMAND...]\n"
    "Operates the top-level window of class NAME (default LUMORA) of process N (default:\n"
    "any process; `start` sets it). Every wait gives up after MS milliseconds (default 5000).\n"
    "A control ID is its name in the window tests' headers (START_BUTTON, ROW3.TAG_ID, ...;\n"
    "`names` lists them for the window's class) or its number.\n"
    "commands:\n"
    "  start PATH         start the program, wait for its window, print \"pid N\"\n"
    "  names              print the control names of the window's class, one a line\n"
    "  wait-window        wait until the window is there\n"
    "  title              print the window's title\n"
    "  set-ip ID DOTTED   enter an address into IP address control ID\n"
    "  set-text ID TEXT   set the text of control ID\n"
    "  click ID           press button ID\n"
    "  text ID            print the text of control ID\n"
    "  wait-text ID TEXT  wait until control ID shows TEXT\n"
    "  wait-filled ID     wait until control ID shows any text\n"
    "  enabled ID         print 1 if control ID is enabled, else 0\n"
    "  items ID           print the entries of combobox ID, one a line\n"
    "  select ID INDEX    choose entry INDEX (from 0) of combobox ID\n"
    "  grid               print the status box and the twelve visible rows\n"
    "  alt-key CHAR       focus the main window and press Alt with CHAR\n"
    "  dialog             print the caption of the dialog box the window shows\n"
    "  message            wait for a message box of the process, print its caption and text\n"
    "  message-ok         press OK in the message box of the process\n"
    "  close              close the window; if it was the process's last, wait for the\n"
    "                     process to end and print its exit code\n"
    "  wait-exit          wait (with no limit unless --timeout is given) for the process to end\n"
    "  terminate          end the process (only one that `start` gave the pid of)\n";

// Texts come from the program in its ANSI code page (GBK); a Linux terminal wants UTF-8.
std::string toUtf8(const std::string& ansi) {
    // An empty string returns early, because a zero length makes the conversion calls fail instead
    // of producing an empty result.
    if (ansi.empty()) return ansi;
    // Each conversion runs twice: first to ask for the length, then into a buffer of exactly that
    // size. Lengths are passed explicitly, so no terminator is counted or written.
    int wide =
        MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &w[0], wide);
    int bytes = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, &utf8[0], bytes, nullptr, nullptr);
    return utf8;
}

void printLine(const std::string& ansi) {
    std::string line = toUtf8(ansi) + "\n";
    // Each line is flushed at once, so a script reading through a pipe sees it as soon as the
    // command prints it.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// In GBK a Chinese character takes two bytes and two terminal columns, so byte counts line
// the columns up.
std::string padded(std::string cell, size_t width) {
    // A cell is padded to width bytes and always followed by one space: "12" at width 6 becomes
    // "12" plus five spaces. A longer cell is not cut, which shifts the rest of its line.
    if (cell.size() < width) cell.append(width - cell.size(), ' ');
    return cell + " ";
}

std::string trimmedRight(std::string line) {
    // find_last_not_of gives npos on an all-space line; npos + 1 wraps to 0, so the line becomes
    // empty.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// Holds what the commands of one call share: the program, the window class, the timeout and the
// found window. Commands run in order over it, so start sets the pid that later window searches
// filter by.
class Session {
  public:
    int run(std::vector<std::string> args);

  private:
    bool command(const std::string& name, std::vector<std::string>& args, size_t& next);
    HWND window();
    HWND control(const std::string& idText);
    bool fail(const std::string& message);
    bool printGrid();

    // Empty unless --pid or start filled it. Its pid 0 then lets window searches accept any
    // process.
    ui::Program program_;
    std::string className_ = tagmon::MAIN_CLASS;
    int timeoutMs_ = ui::DEFAULT_TIMEOUT_MS;
    // Tells wait-exit whether to use timeoutMs_ or to wait without a limit.
    bool timeoutGiven_ = false;
    // Reused while IsWindow says the handle still exists; close clears it.
    HWND window_ = nullptr;
};

// Always false, so a caller can return fail(...) or write x || fail(...) to report and fail in one
// expression.
bool Session::fail(const std::string& message) {
    std::fprintf(stderr, "uidriver: %s\n", toUtf8(message).c_str());
    return false;
}

HWND Session::window() {
    if (window_ && IsWindow(window_)) return window_;
    // The wait is limited to timeoutMs_ (5000 ms unless --timeout is given), not the header's
    // longer start timeout.
    window_ = ui::waitForTopWindow(program_.pid, className_.c_str(), timeoutMs_);
    if (!window_) fail("no window of class " + className_);
    return window_;
}

HWND Session::control(const std::string& idText) {
    int id = 0;
    // The name is resolved before any window search, so an unknown name fails without waiting.
    if (!uidriver::findControlId(className_, idText, &id)) {
        fail("no control is called " + idText + " in a window of class " + className_);
        return nullptr;
    }
    HWND top = window();
    HWND found = top ? ui::findControl(top, id) : nullptr;
    // Only reported when a window was found, because window() has already reported a missing
    // window.
    if (top && !found) fail("no control " + idText);
    return found;
}

bool Session::printGrid() {
    HWND top = window();
    if (!top) return false;
    // Each cell is looked up afresh from the top window by its id.
    auto cellText = [&](int id) { return ui::text(ui::findControl(top, id)); };
    printLine("设备状态 " + cellText(tagmon::CONNECTION_TEXT) + "   标签总数 " +
              cellText(tagmon::TAG_COUNT) + "   掉线个数 " + cellText(tagmon::OFFLINE_COUNT));
    // Column widths in bytes, indexed like HEADER_IDS and each row of ROW_IDS.
    const size_t widths[tagmon::GRID_COLUMNS] = {6, 6, 12, 6, 22, 10, 8};
    std::string header;
    for (int c = 0; c < tagmon::GRID_COLUMNS; ++c)
        header += padded(cellText(tagmon::HEADER_IDS[c]), widths[c]);
    printLine(trimmedRight(header));
    for (const auto& row : tagmon::ROW_IDS) {
        std::string line;
        for (int c = 0; c < tagmon::GRID_COLUMNS; ++c) line += padded(cellText(row[c]), widths[c]);
        printLine(trimmedRight(line));
    }
    return true;
}

bool Session::command(const std::string& name, std::vector<std::string>& args, size_t& next) {
    // Takes the next word as this command's argument and advances the shared cursor. A command
    // thus consumes exactly the words it reads, and the word after them is read as the next
    // command.
    auto argument = [&](std::string* value) {
        if (next >= args.size()) return false;
        *value = args[next++];
        return true;
    };
    std::string a, b;
    HWND target = nullptr;
    if (name == "start") {
        if (!argument(&a)) return fail("start needs a program path");
        if (!ui::startProgram(a, &program_)) return fail("cannot start " + a);
        // The pid is printed and flushed before the window wait, so a script gets it even if the
        // window never comes.
        std::printf("pid %lu\n", program_.pid);
        std::fflush(stdout);
        return window() != nullptr;
    }
    if (name == "names") {
        for (const std::string& known : uidriver::controlNames(className_)) printLine(known);
        return true;
    }
    if (name == "wait-window") return window() != nullptr;
    if (name == "title") {
        if (!(target = window())) return false;
        printLine(ui::text(target));
        return true;
    }
    if (name == "set-ip") {
        if (!argument(&a) || !argument(&b)) return fail("set-ip needs an id and an address");
        return (target = control(a)) &&
               (ui::setIpAddress(target, b) || fail("cannot set the address " + b));
    }
    if (name == "set-text") {
        if (!argument(&a) || !argument(&b)) return fail("set-text needs an id and a text");
        return (target = control(a)) && ui::setText(target, b);
    }
    if (name == "click") {
        if (!argument(&a)) return fail("click needs an id");
        if (!(target = control(a))) return false;
        // ui::click would also refuse a disabled button; checking first gives a message that names
        // the reason.
        if (!ui::isEnabled(target)) return fail("control " + a + " is disabled");
        return ui::click(target);
    }
    if (name == "text" || name == "enabled") {
        if (!argument(&a)) return fail(name + " needs an id");
        if (!(target = control(a))) return false;
        printLine(name == "text" ? ui::text(target) : (ui::isEnabled(target) ? "1" : "0"));
        return true;
    }
    if (name == "wait-text") {
        if (!argument(&a) || !argument(&b)) return fail("wait-text needs an id and a text");
        if (!(target = control(a))) return false;
        // Polls until the text matches exactly. On timeout the text is read once more for the
        // message.
        if (ui::waitUntil([&] { return ui::text(target) == b; }, timeoutMs_)) return true;
        return fail("control " + a + " shows \"" + ui::text(target) + "\", not \"" + b + "\"");
    }
    if (name == "wait-filled") {
        if (!argument(&a)) return fail("wait-filled needs an id");
        if (!(target = control(a))) return false;
        if (ui::waitUntil([&] { return !ui::text(target).empty(); }, timeoutMs_)) return true;
        return fail("control " + a + " stays empty");
    }
    if (name == "items") {
        if (!argument(&a)) return fail("items needs an id");
        if (!(target = control(a))) return false;
        for (const std::string& item : ui::comboItems(target)) printLine(item);
        return true;
    }
    if (name == "select") {
        if (!argument(&a) || !argument(&b)) return fail("select needs an id and an index");
        if (!(target = control(a))) return false;
        return ui::comboSelect(target, std::atoi(b.c_str())) ||
               fail("combobox " + a + " has no entry " + b);
    }
    if (name == "message" || name == "message-ok") {
        if (!(target = window())) return false;
        DWORD pid = 0;
        // The box is looked for in the found window's process, which also covers calls without
        // --pid or start.
        GetWindowThreadProcessId(target, &pid);
        HWND box = nullptr;
        // "#32770" is the dialog class that message boxes use. Any visible dialog of the process
        // matches, not only one owned by the window.
        ui::waitUntil([&] { return (box = ui::findTopWindow(pid, "#32770")) != nullptr; },
                      timeoutMs_);
        if (!box) return fail("no message box");
        if (name == "message") {
            printLine(ui::text(box) + ": " + ui::messageText(box));
            return true;
        }
        HWND ok = ui::findControl(box, IDOK);
        // The box counts as answered only once it is destroyed or hidden, not when the click is
        // sent.
        return (ok && ui::click(ok) && ui::waitUntilGone(box, timeoutMs_)) ||
               fail("the message box does not close with OK");
    }
    if (name == "grid") return printGrid();
    if (name == "alt-key") {
        if (!argument(&a) || a.size() != 1) return fail("alt-key needs one character");
        if (!(target = window())) return false;
        // Focus must come first, because pressAltChar's input goes to whichever window has the
        // keyboard focus.
        return (ui::focus(target) || fail("cannot focus the window")) && ui::pressAltChar(a[0]);
    }
    if (name == "dialog") {
        if (!(target = window())) return false;
        HWND box = nullptr;
        // Unlike message, only a dialog owned by the window is accepted.
        ui::waitUntil([&] { return (box = ui::findOwnedWindow(target, "#32770")) != nullptr; },
                      timeoutMs_);
        if (!box) return fail("no dialog box");
        printLine(ui::text(box));
        return true;
    }
    if (name == "close") {
        if (!(target = window())) return false;
        ui::requestClose(target);
        // Success is judged by the window going away, not by whether the post succeeded.
        if (!ui::waitUntilGone(target, timeoutMs_)) return fail("the window stays open");
        // Cleared so a later command searches for a window afresh.
        window_ = nullptr;
        // Closing the program's last window should end the program.
        if (!program_.process || ui::findTopWindow(program_.pid, nullptr)) return true;
        // Reached only when this tool holds the process handle and the process shows no other
        // visible top-level window.
        long code = ui::waitForExit(program_, timeoutMs_);
        if (code < 0) return fail("the program did not end");
        std::printf("exit %ld\n", code);
        return true;
    }
    if (name == "wait-exit" || name == "terminate") {
        if (!program_.process) return fail(name + " needs --pid or start");
        if (name == "terminate") {
            ui::terminate(program_);
            return true;
        }
        // Waits without a limit unless --timeout was given.
        long code = ui::waitForExit(program_, timeoutGiven_ ? timeoutMs_ : -1);
        if (code < 0) return fail("the program is still running");
        std::printf("exit %ld\n", code);
        return true;
    }
    return fail("unknown command " + name);
}

int Session::run(std::vector<std::string> args) {
    size_t next = 0;
    // Options are read only before the first command, and each takes the word after it as its
    // value. An option left without a value ends the loop, so no command remains and the usage
    // text follows.
    while (next < args.size() && args[next].rfind("--", 0) == 0) {
        std::string option = args[next++];
        if (next >= args.size()) break;
        std::string value = args[next++];
        if (option == "--pid") {
            // A pid that cannot be opened ends the call with 1, not with the usage code 2.
            if (!ui::attachProgram(std::strtoul(value.c_str(), nullptr, 10), &program_)) {
                fail("no process " + value);
                return 1;
            }
        } else if (option == "--class") {
            className_ = value;
        } else if (option == "--timeout") {
            timeoutMs_ = std::atoi(value.c_str());
            timeoutGiven_ = true;
        } else {
            std::fputs(USAGE, stderr);
            return 2;
        }
    }
    if (next >= args.size()) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    while (next < args.size()) {
        std::string name = args[next++];
        // Stops at the first failing command; the output of the commands before it has already
        // been printed.
        if (!command(name, args, next)) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Matches the UTF-8 that toUtf8 produces for everything printed.
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args(argv + 1, argv + argc);
    int code = Session().run(args);
    return code;
}
