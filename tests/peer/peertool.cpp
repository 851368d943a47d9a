/*
 * peertool.cpp - the referee tools and their runs (Linux: the tools are
 * Linux programs).
 */
#include "peertool.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "kor_child.h"

// Finds the referee programs, runs one as a child process with the preload library in its
// environment, and judges how it ended. The table in RgpeertoolAll supplies the option names, part
// lists and messages that the other functions read. RunTool gets its paths from SzToolPath and
// SzShimPath, and its TOOLRUN goes to FToolEndedWell, which relies on the 128 + signal encoding of
// codeExit.
extern char **environ;

const std::vector<PEERTOOL> &RgpeertoolAll()
{
    /* The parts are those of the tools' own part lists that the vendor's
     * .bit files are made for. */
    static const std::vector<PEERTOOL> rgtool = {
        /* openFPGALoader 0.10.0 writes past a block of its heap at the end
         * of its Spartan-3 flow (after the FPGA is configured). */
        { "openFPGALoader", "rising edge (0x39)", { "ft2232", "ft232" }, "--ftdi-serial", "--detect",
          " XC3S200 XC3S500E XC6SLX9 ", " XC3S200 ", "Done" },
        { "xc3sprog", "falling edge (0x3D)", { "ftdi", "ft232h" }, "-s", "-j",
          " XC3S200 XC3S500E XC3S200A XC6SLX9 ", "", "" },
    };
    return rgtool;
}

bool FToolKnowsPart(const PEERTOOL &tool, const std::string &szPart)
{
    // The spaces on both sides make the match whole-word: " XC3S200 " is not found inside "
    // XC3S200A ", so each list must begin and end with a space.
    return std::string(tool.szParts).find(" " + szPart + " ") != std::string::npos;
}

bool FToolEndedWell(const PEERTOOL &tool, const std::string &szPart, const TOOLRUN &run)
{
    if (run.fEnded && run.codeExit == 0)
        return true;
    // RunTool reports death by a signal as 128 + its number, so SIGSEGV (11 on Linux) arrives as
    // 139. It counts as a good end only together with the part in szCrashParts and szDone in the
    // output.
    const int codeSegv = 128 + SIGSEGV;
    return run.fEnded && run.codeExit == codeSegv &&
           std::string(tool.szCrashParts).find(" " + szPart + " ") != std::string::npos &&
           run.szOutput.find(tool.szDone) != std::string::npos;
}

std::string SzToolPath(const PEERTOOL &tool)
{
    const char *szPath = getenv("PATH");
    std::stringstream ss(szPath != nullptr ? szPath : "/usr/bin:/bin");
    std::string szDir;
    while (std::getline(ss, szDir, ':')) {
        // An empty entry in PATH means the current directory, as in a shell.
        std::string sz = (szDir.empty() ? "." : szDir) + "/" + tool.szName;
        if (access(sz.c_str(), X_OK) == 0)
            return sz;
    }
    return "";
}

std::string SzShimPath()
{
    std::string szSelf = KorSelfPath();
    std::string sz = szSelf.substr(0, szSelf.rfind('/') + 1) + "ftdishim.so";
    return access(sz.c_str(), R_OK) == 0 ? sz : "";
}

std::vector<std::string> RgszCableArgs(const PEERTOOL &tool, CHIPK chipk, const std::string &szSerial)
{
    return { "-c", tool.rgszCable[chipk], tool.szSerialOpt, szSerial };
}

TOOLRUN RunTool(const PEERTOOL &tool, const std::vector<std::string> &rgszArg, unsigned tmsLimit,
                const std::string &szLog)
{
    TOOLRUN run;
    std::string szExe = SzToolPath(tool);
    std::vector<std::string> rgszArgv = { szExe };
    rgszArgv.insert(rgszArgv.end(), rgszArg.begin(), rgszArg.end());
    std::vector<char *> rgpchArgv;
    // Pointers are taken only once rgszArgv is complete: a later push_back could move the strings
    // and leave them dangling.
    for (std::string &sz : rgszArgv)
        rgpchArgv.push_back(&sz[0]);
    rgpchArgv.push_back(nullptr);

    /* The environment with the preload library (and no other). */
    std::vector<std::string> rgszEnv;
    // A second LD_PRELOAD entry would leave it open which one the loader takes, so the inherited
    // one is dropped before the new one is added.
    for (char **ppch = environ; *ppch != nullptr; ppch++)
        if (std::string(*ppch).rfind("LD_PRELOAD=", 0) != 0)
            rgszEnv.push_back(*ppch);
    rgszEnv.push_back("LD_PRELOAD=" + SzShimPath());
    std::vector<char *> rgpchEnv;
    for (std::string &sz : rgszEnv)
        rgpchEnv.push_back(&sz[0]);
    rgpchEnv.push_back(nullptr);

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, szLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Done after the log is opened on 1, so that stderr shares its file offset and the two streams
    // do not overwrite each other.
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    int err = posix_spawn(&pid, szExe.c_str(), &fa, nullptr, rgpchArgv.data(), rgpchEnv.data());
    posix_spawn_file_actions_destroy(&fa);
    if (err != 0) {
        run.szOutput = "posix_spawn failed";
        return run;
    }
    auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(tmsLimit);
    int status = 0;
    for (;;) {
        pid_t pidDone = waitpid(pid, &status, WNOHANG);
        if (pidDone == pid) {
            run.fEnded = true;
            break;
        }
        if (pidDone < 0)
            break;
        if (std::chrono::steady_clock::now() >= tEnd) {
            kill(pid, SIGKILL);
            // Reaps the killed child so that no zombie stays; fEnded remains false and codeExit
            // -1.
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (run.fEnded)
        run.codeExit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream ifs(szLog, std::ios::binary);
    std::stringstream ssOut;
    ssOut << ifs.rdbuf();
    run.szOutput = ssOut.str();
    return run;
}
