#include "cli/CliExitStatus.h"
#include "tests/support/HttpTestServer.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <array>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
struct ProgramRun
{
    bool exited = false;
    int exitStatus = -1;
    std::string errors;
};

// Runs the built tarnfield-cli with its standard output on outputFd and its
// standard error read back.
ProgramRun runCli (std::vector<std::string> arguments, int outputFd)
{
    std::array<int, 2> errorPipe{};
    EXPECT_EQ (pipe (errorPipe.data()), 0);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, outputFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, errorPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose (&actions, errorPipe[0]);

    arguments.insert (arguments.begin(), TARNFIELD_CLI_PROGRAM);
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back (argument.data());
    argv.push_back (nullptr);

    pid_t child = 0;
    const auto spawned = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    close (errorPipe[1]);

    ProgramRun run;
    char buffer[512];
    for (ssize_t bytesRead; (bytesRead = read (errorPipe[0], buffer, sizeof (buffer))) > 0;)
        run.errors.append (buffer, (size_t)bytesRead);
    close (errorPipe[0]);

    int status = 0;
    if (spawned != 0 || waitpid (child, &status, 0) != child)
        return run;

    run.exited = WIFEXITED (status);
    run.exitStatus = run.exited ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    return run;
}
} // namespace

// A script that pipes the results on, or writes them to a file, must learn
// that they were lost: a closed pipe used to end the program by SIGPIPE (or,
// once a download had run, exit 0), and a full disk exited 0.
TEST (CliProgramTest, ResultsThatCannotBeWrittenFailTheRun)
{
    struct Case
    {
        const char* name;
        bool outputIsLost;
        int (*openOutput) (std::array<int, 2>& readEnd);
    };

    const Case cases[] = {
        {"a pipe that is read", false,
         [] (std::array<int, 2>& ends)
         {
             // The help is far smaller than a pipe's buffer: nothing needs to read it while it runs.
             EXPECT_EQ (pipe (ends.data()), 0);
             return ends[1];
         }},
        {"a pipe whose reader is gone", true,
         [] (std::array<int, 2>& ends)
         {
             EXPECT_EQ (pipe (ends.data()), 0);
             close (ends[0]);
             ends[0] = -1;
             return ends[1];
         }},
        {"a full disk", true, [] (std::array<int, 2>&) { return open ("/dev/full", O_WRONLY); }},
    };

    for (const auto& c : cases)
    {
        for (const auto* argument : {"--help", "--version"})
        {
            SCOPED_TRACE (std::string (c.name) + ", " + argument);
            std::array<int, 2> ends{-1, -1};
            const auto outputFd = c.openOutput (ends);
            ASSERT_GE (outputFd, 0);

            const auto run = runCli ({argument}, outputFd);
            close (outputFd);
            if (ends[0] >= 0)
                close (ends[0]);

            EXPECT_TRUE (run.exited) << "ended by signal " << run.exitStatus - 128;
            EXPECT_EQ (run.exitStatus, c.outputIsLost ? CliExitStatus::outputFailed : CliExitStatus::success);
            EXPECT_EQ (run.errors,
                       c.outputIsLost ? "tarnfield-cli: the results could not be written to standard output\n"
                                      : "");
        }
    }
}

// libasound printed its own lines ("ALSA lib seq_hw.c:466:(snd_seq_hw_open)
// open /dev/snd/seq failed"), twice, before the program's.
TEST (CliProgramTest, AMachineWithoutTheAlsaSequencerIsToldOnceInTheProgramsWords)
{
    if (juce::File ("/dev/snd/seq").exists())
        GTEST_SKIP() << "this machine has the ALSA sequencer";

    const auto targets = juce::File::createTempFile (".xml");
    ASSERT_TRUE (targets.replaceWithText (
        "<Config><Brand Name=\"Quenby\"><Family FamilyID=\"0x20\"><Product Name=\"Bench Synth\" "
        "ProductID=\"0x05\" UpdateProductID=\"0x15\"><Ports><Port Name=\"MIDI\"/></Ports></Product>"
        "</Family></Brand></Config>"));
    const auto output = open ("/dev/null", O_WRONLY);

    const auto run = runCli ({"--targets", targets.getFullPathName().toStdString(), "list"}, output);
    close (output);
    targets.deleteFile();

    EXPECT_EQ (run.exitStatus, CliExitStatus::noDevicesFound);
    EXPECT_EQ (run.errors, "tarnfield-cli: No supported devices were detected: no MIDI system is available: "
                           "the ALSA sequencer could not be opened (No such file or directory)\n");
}

// A targets file asked for over https whose server sends the program on to
// plain http is refused, and the program says so instead of blaming the
// network. Runs with the https server under tests/support/with-test-ca only.
TEST (CliProgramTest, ATargetsFileRedirectedFromHttpsToHttpIsRefusedAndSaysWhy)
{
    HttpTestServer server;

    if (!server.servesHttps())
        GTEST_SKIP() << "no trusted test certificate: run under tests/support/with-test-ca";

    const auto plain = server.urlFor ("/bytes/3c436f6e6669672f3e");
    const auto secure = server.secureRedirectTo (plain);
    const auto output = open ("/dev/null", O_WRONLY);

    const auto run = runCli ({"--targets", secure.toStdString(), "list"}, output);
    close (output);

    EXPECT_EQ (run.exitStatus, CliExitStatus::noConnection);
    EXPECT_EQ (run.errors, "tarnfield-cli: The secure address " + secure.toStdString() +
                               " redirected the download to " + plain.toStdString() +
                               ", which is not secure: the download was refused.\n");
}
