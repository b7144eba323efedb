// Runs the built Tarnfield program with command lines that must be answered
// without a window: what it prints where, its exit status, and that it never
// tries to reach an X server for them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// The process environment, which environmentWithoutDisplay copies; it is declared by hand because
// POSIX puts it in no header.
extern char** environ;

#ifndef TARNFIELD_PROGRAM
#error "TARNFIELD_PROGRAM must name the built Tarnfield executable"
#endif

namespace
{
using ::testing::AllOf;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

// What one run of the program produced, filled by runProgram.
struct Outcome
{
    int status = -1; // the exit status, or -1 when the program did not exit by itself
    std::string standardOutput;
    std::string standardError;
};

// The test's own environment without any display, plus extraVariables.
std::vector<std::string> environmentWithoutDisplay (const std::vector<std::string>& extraVariables = {})
{
    std::vector<std::string> variables;

    for (auto** variable = environ; *variable != nullptr; ++variable)
    {
        const std::string text (*variable);
        // rfind (prefix, 0) == 0 tests "starts with", so only the X and Wayland display variables
        // are dropped; a name such as DISPLAYX= is kept.
        if (text.rfind ("DISPLAY=", 0) != 0 && text.rfind ("WAYLAND_DISPLAY=", 0) != 0)
            variables.push_back (text);
    }

    // The extras are appended after the filtering, so a DISPLAY given here is the only one the
    // child sees.
    variables.insert (variables.end(), extraVariables.begin(), extraVariables.end());
    return variables;
}

// Runs Tarnfield with arguments and environment and collects what it writes.
// The program is killed once stopEarly returns true or after timeoutMs.
Outcome runProgram (
    const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
    const std::function<bool()>& stopEarly = [] { return false; }, int timeoutMs = 20000)
{
    int outPipe[2];
    int errPipe[2];
    // O_CLOEXEC keeps the pipe ends out of the child except where dup2 places them on 1 and 2,
    // since dup2 clears the flag on the new descriptor.
    if (pipe2 (outPipe, O_CLOEXEC) != 0 || pipe2 (errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error ("pipe2 failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Standard input comes from /dev/null, so a program that reads input gets end of file instead
    // of waiting.
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2 (&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2 (&actions, errPipe[1], 2);

    // argv[0] is the program path, followed by the case's arguments. text.data() pointers stay
    // valid because argumentTexts is not resized after this point.
    std::vector<std::string> argumentTexts{TARNFIELD_PROGRAM};
    argumentTexts.insert (argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argumentTexts)
        argv.push_back (text.data());
    argv.push_back (nullptr);

    // A local copy is made because environment is const and posix_spawn wants mutable char
    // pointers.
    auto environmentTexts = environment;
    std::vector<char*> envp;
    for (auto& text : environmentTexts)
        envp.push_back (text.data());
    envp.push_back (nullptr);

    pid_t pid = 0;
    const auto spawnError =
        posix_spawn (&pid, TARNFIELD_PROGRAM, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy (&actions);
    // The parent's write ends must be closed so that read returns 0 once the child exits. While
    // the parent holds them, end of file never comes and the loop runs until the deadline.
    close (outPipe[1]);
    close (errPipe[1]);

    if (spawnError != 0)
    {
        close (outPipe[0]);
        close (errPipe[0]);
        throw std::runtime_error (std::string ("cannot start " TARNFIELD_PROGRAM ": ") +
                                  std::strerror (spawnError));
    }

    Outcome outcome;
    // Both pipes are read together, so a child filling one pipe cannot block while the test waits
    // on the other. A closed pipe's fd is set to -1, which poll skips.
    pollfd fds[] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* sinks[] = {&outcome.standardOutput, &outcome.standardError};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    bool killed = false;

    // The loop ends only when both pipes reach end of file, so after a kill it still drains what
    // was written.
    while (fds[0].fd >= 0 || fds[1].fd >= 0)
    {
        // stopEarly and the deadline are checked once per poll round of at most 50 ms, and SIGKILL
        // is sent at most once.
        if (!killed && (stopEarly() || std::chrono::steady_clock::now() > deadline))
        {
            kill (pid, SIGKILL);
            killed = true;
        }

        if (poll (fds, 2, 50) < 0)
            break;

        for (int i = 0; i < 2; ++i)
        {
            // A read of 0 (end of file) or -1 closes that pipe. A hang-up also sets revents and
            // then reads 0, so it closes the pipe too.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;

            char buffer[4096];
            const auto count = read (fds[i].fd, buffer, sizeof (buffer));
            if (count > 0)
            {
                sinks[i]->append (buffer, (size_t)count);
            }
            else
            {
                close (fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }

    int status = 0;
    // Reaps the child. A child the test killed, or one ended by a signal, leaves status at -1.
    waitpid (pid, &status, 0);
    if (!killed && WIFEXITED (status))
        outcome.status = WEXITSTATUS (status);

    return outcome;
}

// A listening socket where an X client told DISPLAY=127.0.0.1:N connects
// (TCP port 6000 + N). It never answers, so a client that reaches it waits.
class XServerProbe
{
public:
    // Tries display numbers 40 to 99, that is TCP ports 6040 to 6099 on loopback. It keeps the
    // first port that both binds and listens. If none does, socketFd stays -1 and isListening is
    // false.
    XServerProbe()
    {
        for (int number = 40; number < 100 && socketFd < 0; ++number)
        {
            const int fd = socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons ((uint16_t)(6000 + number));
            address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);

            // bind fails on a port another process holds, and the loop then tries the next number.
            if (bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 &&
                listen (fd, 4) == 0)
            {
                socketFd = fd;
                display = "127.0.0.1:" + std::to_string (number);
            }
            else
            {
                close (fd);
            }
        }
    }

    ~XServerProbe()
    {
        if (socketFd >= 0)
            close (socketFd);
    }

    bool isListening() const { return socketFd >= 0; }

    // "DISPLAY=127.0.0.1:N".
    std::string getDisplayVariable() const { return "DISPLAY=" + display; }

    // True once a client has connected.
    bool wasReached() const
    {
        // A zero-timeout poll reports readable once a connection waits in the backlog. The probe
        // never accepts the connection, so once wasReached is true it stays true. With socketFd
        // -1, poll ignores the entry and the answer is false.
        pollfd fd{socketFd, POLLIN, 0};
        return poll (&fd, 1, 0) > 0;
    }

private:
    int socketFd = -1;
    std::string display;
};

// One command line to run without a window: the exit status to expect, and matchers for each
// output stream.
struct CommandLineCase
{
    const char* name;
    std::vector<std::string> arguments;
    // 0 for --help and --version, and 2 for every usage error.
    int expectedStatus;
    ::testing::Matcher<const std::string&> standardOutput;
    ::testing::Matcher<const std::string&> standardError;
};

void PrintTo (const CommandLineCase& c, std::ostream* os)
{
    *os << c.name;
}

// What a usage error writes to standard error after its one-line reason.
const std::string usage = "Usage: Tarnfield [--targets FILE]\n"
                          "       Tarnfield --help | --version\n"
                          "Run 'Tarnfield --help' for the options.\n";

// usageError ("--targets needs a file name") gives the program-name prefix, that reason and a
// newline, then the three lines of usage.
std::string usageError (const std::string& reason)
{
    return "Tarnfield: " + reason + "\n" + usage;
}

// U+FFFD, the stand-in for a byte that is not UTF-8, count times in UTF-8.
std::string replacementCharacters (int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "\xEF\xBF\xBD";
    return text;
}

// Every case runs in both parameterised tests below: once with no display, and once with a probe
// named as the display.
const CommandLineCase cases[] = {
    {"Help",
     {"--help"},
     0,
     AllOf (StartsWith ("Usage: Tarnfield [--targets FILE]\n       Tarnfield --help | --version\n"),
            HasSubstr ("  --targets FILE  "), HasSubstr ("  --version  "),
            HasSubstr ("UpdateTargets.xml beside"), HasSubstr (TARNFIELD_TARGETS_URL)),
     IsEmpty()},
    {"Version",
     {"--version"},
     0,
     AllOf (Eq ("Tarnfield " TARNFIELD_VERSION
                "\nTargets files are not checked for signatures: no trusted keys are built in\n"),
            MatchesRegex ("Tarnfield [0-9]+(\\.[0-9]+)+\n.*\n")),
     IsEmpty()},
    {"UnknownOption", {"--verbose"}, 2, IsEmpty(), Eq (usageError ("unknown option '--verbose'"))},
    {"ShortOption", {"-h"}, 2, IsEmpty(), Eq (usageError ("unknown option '-h'"))},
    {"OptionInAnotherCase", {"--Version"}, 2, IsEmpty(), Eq (usageError ("unknown option '--Version'"))},
    {"PlainArgument",
     {"UpdateTargets.xml"},
     2,
     IsEmpty(),
     Eq (usageError ("unexpected argument 'UpdateTargets.xml'"))},
    // Bytes that are not UTF-8 (here as a stray argument) once overran the
    // buffer JUCE's conversion gave them; each stands for U+FFFD in the text.
    {"ArgumentThatIsNotUtf8",
     {"\xdf\xfe\xff\xff\xff\xfb\xff\xff\xc0\xff"},
     2,
     IsEmpty(),
     Eq (usageError ("unexpected argument '" + replacementCharacters (10) + "'"))},
    {"TargetsWithoutFile", {"--targets"}, 2, IsEmpty(), Eq (usageError ("--targets needs a file name"))},
    {"TargetsWithAnEmptyFile",
     {"--targets", ""},
     2,
     IsEmpty(),
     Eq (usageError ("--targets needs a file name"))},
    {"TargetsWithAnEmptyFileAfterEquals",
     {"--targets="},
     2,
     IsEmpty(),
     Eq (usageError ("--targets needs a file name"))},
    {"TargetsWithTwoFiles",
     {"--targets", "a.xml", "b.xml"},
     2,
     IsEmpty(),
     Eq (usageError ("unexpected argument 'b.xml'"))},
    {"TargetsTwice",
     {"--targets", "a.xml", "--targets", "b.xml"},
     2,
     IsEmpty(),
     Eq (usageError ("unexpected argument '--targets'"))},
    {"TargetsAfterEqualsAndMore",
     {"--targets=a.xml", "b.xml"},
     2,
     IsEmpty(),
     Eq (usageError ("unexpected argument 'b.xml'"))},
    {"HelpWithMore",
     {"--help", "--version"},
     2,
     IsEmpty(),
     Eq (usageError ("--help takes no other argument"))},
    {"VersionWithMore",
     {"--version", "--targets", "a.xml"},
     2,
     IsEmpty(),
     Eq (usageError ("--version takes no other argument"))},
};

class ProgramCommandLineTest : public ::testing::TestWithParam<CommandLineCase>
{
};

TEST_P (ProgramCommandLineTest, AnswersWithoutADisplay)
{
    const auto& c = GetParam();

    // The run gets no display variable at all, so a program that needed one would fail here.
    const auto outcome = runProgram (c.arguments, environmentWithoutDisplay());

    EXPECT_EQ (outcome.status, c.expectedStatus);
    EXPECT_THAT (outcome.standardOutput, c.standardOutput);
    EXPECT_THAT (outcome.standardError, c.standardError);
}

TEST_P (ProgramCommandLineTest, NeverReachesForTheDisplay)
{
    const auto& c = GetParam();
    XServerProbe probe;
    // Stops this test when no loopback port in the range could be bound.
    ASSERT_TRUE (probe.isListening());

    // stopEarly kills the program as soon as it connects, so a client waiting for an X reply is
    // killed instead of hanging until the timeout. Its status is then -1 and fails the status
    // check as well.
    const auto outcome = runProgram (c.arguments, environmentWithoutDisplay ({probe.getDisplayVariable()}),
                                     [&probe] { return probe.wasReached(); });

    // Asked again after the run, which catches a connection made after the last poll round.
    EXPECT_FALSE (probe.wasReached());
    EXPECT_EQ (outcome.status, c.expectedStatus);
}

INSTANTIATE_TEST_SUITE_P (CommandLines, ProgramCommandLineTest, ::testing::ValuesIn (cases),
                          [] (const auto& info) { return std::string (info.param.name); });

// The probe itself: the program without arguments opens its window, so it
// must be seen reaching for the display named in DISPLAY.
TEST (XServerProbeTest, SeesTheProgramOpeningItsWindow)
{
    XServerProbe probe;
    ASSERT_TRUE (probe.isListening());

    // With no arguments the program tries to open its window, so reaching the probe is expected
    // here.
    const auto outcome = runProgram ({}, environmentWithoutDisplay ({probe.getDisplayVariable()}),
                                     [&probe] { return probe.wasReached(); });

    EXPECT_TRUE (probe.wasReached());
    // -1 means the test killed the program, which happens only when it reached the probe or hit
    // the deadline.
    EXPECT_EQ (outcome.status, -1) << "the program ended by itself: " << outcome.standardError;
}
// Without any display, or with one that cannot be reached, the window cannot
// open: the program must say so and fail instead of crashing.
TEST (ProgramWithoutADisplayTest, ReportsThatTheWindowCannotOpen)
{
    // The first environment has no display variable. The second names a loopback display that the
    // test does not open, with an XAUTHORITY that does not exist.
    const std::vector<std::vector<std::string>> environments{
        environmentWithoutDisplay(),
        environmentWithoutDisplay ({"DISPLAY=127.0.0.1:1", "XAUTHORITY=/nonexistent"}),
    };

    for (const auto& environment : environments)
    {
        const auto outcome = runProgram ({}, environment);

        // Status 1 tells this failure apart from a usage error (2) and from a crash, which leaves
        // -1 because WIFEXITED is false.
        EXPECT_EQ (outcome.status, 1) << outcome.standardError;
        EXPECT_THAT (outcome.standardError, HasSubstr ("Tarnfield: no display could be opened"));
        EXPECT_THAT (outcome.standardOutput, IsEmpty());
    }
}
} // namespace
