// Whole-process tests of the command-line parser: the tool of
// tool_driver.cc (linked into this binary, taking over when
// OLVT_TOOL_SETUP is set) runs through fork/exec with argv[0] "/bin/tool",
// a chosen environment and temporary flag files; the tests check its exact
// standard output and error and its wait status.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the tool in a fresh child process for each case and compares what it left behind, so a flag
// set or an abort in one case cannot leak into the next. RunTool is the center: it builds the
// argument list and environment, forks, drains both output pipes and fills a Result with the two
// texts and the raw wait status. Its setup text steers the tool from within, while TempFile keeps
// a flag file on disk for as long as the child may read it. ValuesLine, kNote and the help
// constants assemble the expected text, which is mostly matched to the byte, so a change of
// wording in the parser must be made here too.
struct Result {
  std::string out;
  std::string err;
  // Raw status from waitpid, to be read with the W* macros. It stays 0 when the pipes could not be
  // made, but that run has already been marked as failed.
  int status = 0;
  // Gives -1 when the child died of a signal, a value no exit status can have, so a crash fails a
  // comparison with 0 or 1.
  int ExitCode() const { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
};

// readlink writes no terminating NUL, so the string is built from the returned length. An error
// gives "".
std::string SelfPath() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

// Runs the tool with `args` after argv[0] and the environment `env` plus
// the setup text.
Result RunTool(const std::vector<std::string>& args, const std::string& setup,
               std::vector<std::string> env = {}) {
  // argv[0] is a made-up path, which lets the tests expect "/bin/tool" as the first positional
  // wherever the binary really lies.
  std::vector<std::string> argv_text = {"/bin/tool"};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // Added even when setup is empty: the value is then ";", and the variable's presence is what
  // makes the child act as the tool and not run these tests again.
  env.push_back("OLVT_TOOL_SETUP=" + setup + ";");
  // Under a user-mode emulator the host cannot run the target program
  // itself: the emulator starts it, with argv[0] given by its -0 option.
  std::string program = SelfPath();
  std::vector<std::string> exec_text = argv_text;
  // An unset or empty variable means the binary can be started directly.
  if (const char* emulator = std::getenv("OLVT_TEST_EMULATOR");
      emulator != nullptr && *emulator != '\0') {
    std::vector<std::string> words;
    std::istringstream in(emulator);
    for (std::string word; in >> word;) words.push_back(word);
    // The emulator's command line becomes its own words, then -0 and the tool's argv[0], then the
    // binary, then the tool's arguments. With the variable "/opt/emu -x" and the argument --n=5
    // the list is: /opt/emu -x -0 /bin/tool <this binary> --n=5.
    words.insert(words.end(), {"-0", argv_text[0], program});
    // The tool's argv[0] now follows -0, so it is dropped from the front, or the tool would see it
    // a second time as an argument.
    exec_text.erase(exec_text.begin());
    exec_text.insert(exec_text.begin(), words.begin(), words.end());
    // execve does not search PATH, so the first word has to be a usable path.
    program = words[0];
  }
  // These arrays point into the strings of exec_text and env, so neither may be changed or go out
  // of scope before execve. Both end in a null pointer, as execve requires.
  std::vector<char*> argv, envp;
  for (auto& a : exec_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  Result result;
  // Close-on-exec drops the child's original pipe ends at execve. The copies that dup2 makes on 1
  // and 2 do not inherit the flag and stay open.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe";
    return result;
  }
  pid_t pid = fork();
  // Everything that allocates was done before the fork; the child only makes plain system calls.
  if (pid == 0) {
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    // The child gets exactly envp, so variables of the test's own environment, such as a stray
    // FLAGS_n, do not reach the tool.
    execve(program.c_str(), argv.data(), envp.data());
    // Reached only if execve failed. _exit ends the child without running the parent's exit
    // handlers or flushing its copied stdio buffers, and the test sees exit code 127.
    _exit(127);
  }
  // The parent has to give up its write ends, or the reads below would never see end of file and
  // the loop would not finish.
  close(out_pipe[1]);
  close(err_pipe[1]);
  // Both pipes are read as data arrives. Reading one to its end first could deadlock with a child
  // that is blocked on the other, full pipe.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_fds = 2;
  while (open_fds > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      // A hang-up without data also sets revents; the read then returns 0 and the pipe is retired
      // below.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[4096];
      ssize_t n = read(fds[i].fd, chunk, sizeof(chunk));
      if (n > 0) {
        sinks[i]->append(chunk, static_cast<size_t>(n));
      } else {
        close(fds[i].fd);
        // poll ignores entries with a negative descriptor, so the finished pipe no longer wakes it
        // while the other is still open.
        fds[i].fd = -1;
        --open_fds;
      }
    }
  }
  // Waits only after both pipes are drained, since a child blocked on a full pipe would not exit.
  waitpid(pid, &result.status, 0);
  // The emulator adds its own line when the program dies of a signal.
  const std::string qemu_note = "qemu: uncaught target signal";
  if (std::string::size_type at = result.err.find(qemu_note);
      at != std::string::npos && program != SelfPath()) {
    // Removes the note through its newline: with the note at 10 and the newline at 50, 41
    // characters go. Without a newline, npos + 1 wraps to 0 and the count becomes huge, so erase
    // cuts to the end of the text.
    result.err.erase(at, result.err.find('\n', at) + 1 - at);
  }
  return result;
}

// A temporary flag file with exactly `contents`.
class TempFile {
 public:
  explicit TempFile(const std::string& contents) {
    // A writable array, because mkstemp replaces the X's in place; the path is therefore copied
    // only after the call.
    char name[] = "/tmp/olvt_flagfile_XXXXXX";
    int fd = mkstemp(name);
    path_ = name;
    if (fd >= 0) {
      (void)!write(fd, contents.data(), contents.size());
      close(fd);
    }
  }
  // The file goes away with the object, so a TempFile must outlive the RunTool call that names its
  // path.
  ~TempFile() { unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Builds the line of flag values that the tool prints after a good parse: ValuesLine("5", "0", "")
// is "n=5 verbose=0 s=[] list=[]" and a newline.
std::string ValuesLine(const std::string& n, const std::string& verbose,
                       const std::string& s, const std::string& list = "") {
  return "n=" + n + " verbose=" + verbose + " s=[" + s + "] list=[" + list +
         "]\n";
}

// Closes the expected errors for bad values, flag files and the environment. Errors about unknown
// flags are expected without it.
const char kNote[] =
    "ERROR: NOTE: command line flags are disabled in this build\n";

TEST(ParseProcess, NoArgumentsParsesNothing) {
  Result r = RunTool({}, "");
  EXPECT_EQ(r.ExitCode(), 0) << r.err;
  EXPECT_EQ(r.out, ValuesLine("0", "0", "") + "positional: [/bin/tool]\n" +
                       "flagfile=[] fromenv=[]\n");
  EXPECT_EQ(r.err, "");
}

// Each row: arguments, expected values line and positional line.
TEST(ParseProcess, GrammarTable) {
  // The positional text starts with a space because it is joined directly to "[/bin/tool]". A
  // boolean flag does not take the next word, so x stays positional after --verbose=yes, and a
  // repeated --list replaces the value rather than adding to it. "--", "-=x" and "--=x" end flag
  // parsing and vanish themselves: in the row with "-=x", n stays 2 and --n=3 is left as a
  // positional.
  struct Case {
    std::vector<std::string> args;
    std::string values;
    std::string positional;
  } cases[] = {
      {{"--n", "5"}, ValuesLine("5", "0", ""), ""},
      {{"--n=5"}, ValuesLine("5", "0", ""), ""},
      {{"-n=5"}, ValuesLine("5", "0", ""), ""},
      {{"-n", "0x10"}, ValuesLine("16", "0", ""), ""},
      {{"--verbose"}, ValuesLine("0", "1", ""), ""},
      {{"--verbose", "--noverbose"}, ValuesLine("0", "0", ""), ""},
      {{"--verbose=yes", "x"}, ValuesLine("0", "1", ""), " [x]"},
      {{"--verbose", "--verbose=no"}, ValuesLine("0", "0", ""), ""},
      {{"--s="}, ValuesLine("0", "0", ""), ""},
      {{"--s", "a b "}, ValuesLine("0", "0", "a b "), ""},
      {{"--s=x=y"}, ValuesLine("0", "0", "x=y"), ""},
      {{"--list=a,b", "--list", "c"}, ValuesLine("0", "0", "", "c"), ""},
      {{"a", "--", "--n=3", "-"}, ValuesLine("0", "0", ""), " [a] [--n=3] [-]"},
      {{"-", "b"}, ValuesLine("0", "0", ""), " [-] [b]"},
      {{"", "--n=2", "-=x", "--n=3"}, ValuesLine("2", "0", ""), " [] [--n=3]"},
      {{"--=x", "--n=1"}, ValuesLine("0", "0", ""), " [--n=1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Result r = RunTool(c.args, "");
    EXPECT_EQ(r.ExitCode(), 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.values + "positional: [/bin/tool]" + c.positional +
                         "\nflagfile=[] fromenv=[]\n");
  }
}

// The string flag takes the next word even when it looks like a flag, so n stays 0. The run still
// succeeds; the warning is all that shows the likely mistake. The bracketed number is part of the
// exact match.
TEST(ParseProcess, StringFlagTakingAFlagLikeValueWarns) {
  Result r = RunTool({"--s", "--n=4"}, "");
  EXPECT_EQ(r.ExitCode(), 0);
  EXPECT_EQ(r.out, ValuesLine("0", "0", "--n=4") +
                       "positional: [/bin/tool]\nflagfile=[] fromenv=[]\n");
  EXPECT_EQ(r.err,
            "[olvt/flags/parse : 590] RAW: Did you really mean to set flag 's' "
            "to the value '--n=4'?\n");
  // A value that names no flag is taken without a word.
  r = RunTool({"--s", "-x"}, "");
  EXPECT_EQ(r.err, "");
}

// Each row: arguments and the exact standard error; all exit with status 1
// and print nothing on standard output.
TEST(ParseProcess, ErrorsExitWithStatusOne) {
  // A malformed use of n or verbose gives two errors: one for the form, then one for the empty
  // value that neither type accepts.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"--n"},
       "ERROR: Missing the value for the flag 'n'\n"
       "ERROR: Illegal value '' specified for flag 'n'\n" +
           std::string(kNote)},
      {{"--n=x"},
       "ERROR: Illegal value 'x' specified for flag 'n'\n" +
           std::string(kNote)},
      {{"--non=1"},
       "ERROR: Negative form is not valid for the flag 'n'\n"
       "ERROR: Illegal value '' specified for flag 'n'\n" +
           std::string(kNote)},
      {{"--noverbose=1"},
       "ERROR: Negative form with assignment is not valid for the boolean "
       "flag 'verbose'\n"
       "ERROR: Illegal value '' specified for flag 'verbose'\n" +
           std::string(kNote)},
      {{"--verbose="},
       "ERROR: Missing the value after assignment for the boolean flag "
       "'verbose'\n"
       "ERROR: Illegal value '' specified for flag 'verbose'\n" +
           std::string(kNote)},
      // A string flag holds "" fine, so only the form is reported.
      {{"--s"},
       "ERROR: Missing the value for the flag 's'\n" + std::string(kNote)},
      {{"--xyzzy"}, "ERROR: Unknown command line flag 'xyzzy'\n"},
      {{"--verbos"},
       "ERROR: Unknown command line flag 'verbos'. Did you mean: verbose ?\n"},
      {{"--noverbos"},
       "ERROR: Unknown command line flag 'noverbos'. Did you mean: noverbose "
       "?\n"},
      {{"--helpxyz"}, "ERROR: Unknown command line flag 'helpxyz'\n"},
      // One character: distance limit 2 (cutoff 1 plus one).
      {{"--q"}, "ERROR: Unknown command line flag 'q'. Did you mean: n, s ?\n"},
      {{"--v"}, "ERROR: Unknown command line flag 'v'. Did you mean: n, s ?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Result r = RunTool(c.args, "");
    EXPECT_EQ(r.ExitCode(), 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(ParseProcess, FailedFormStoresNothing) {
  // The string flag keeps its earlier value after a bad form.
  Result r = RunTool({"--s=keep", "--only_check_args", "--s"}, "only_flags");
  // --only_check_args does not turn the bad form into a success, although the same flag exits with
  // 0 when the parse is good.
  EXPECT_EQ(r.ExitCode(), 1);
  EXPECT_EQ(r.err,
            "ERROR: Missing the value for the flag 's'\n" + std::string(kNote));
}

TEST(ParseProcess, RetiredFlagIsAcceptedAndReported) {
  Result r = RunTool({"--old_port=5", "--n=1"}, "");
  EXPECT_EQ(r.ExitCode(), 0);
  // The line says ERROR, yet parsing goes on: the status is 0 and the --n=1 after it takes effect.
  EXPECT_EQ(r.err, "ERROR: Accessing retired flag 'old_port'\n");
  EXPECT_THAT(r.out, StartsWith(ValuesLine("1", "0", "")));
}

TEST(ParseProcess, UndefokAndUnknownCollection) {
  // undefok=foo excuses both --foo and its negative form --nofoo=3. Only --fooo fails, and the
  // hint shows that undefok names are searched for near matches as well.
  Result r = RunTool({"--foo", "--nofoo=3", "--fooo"}, "undefok=foo");
  EXPECT_EQ(r.ExitCode(), 1);
  EXPECT_EQ(r.err,
            "ERROR: Unknown command line flag 'fooo'. Did you mean: foo "
            "(undefok) ?\n");

  // In this mode an unknown flag is handed back to the caller instead of ending the program. The
  // word after it is not taken as its value and stays positional.
  r = RunTool({"--x", "a"}, "only_flags");
  EXPECT_EQ(r.ExitCode(), 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "unrecognized: x 0\n" + ValuesLine("0", "0", "") +
                       "positional: [/bin/tool] [a]\nflagfile=[] fromenv=[]\n");
}

TEST(ParseProcess, PresenceAfterParse) {
  Result r = RunTool({"--n=1", "--n=2"}, "present=n;present=s;present=nn");
  EXPECT_EQ(r.ExitCode(), 0);
  // Setting n twice still reports 1, and nn reports 0 although it begins with n.
  EXPECT_THAT(r.out, HasSubstr("present n=1\npresent s=0\npresent nn=0\n"));
}

TEST(ParseProcess, FatalPathsAbort) {
  Result r = RunTool({}, "argc0");
  // An ASSERT, because WTERMSIG means something only for a child that a signal ended.
  ASSERT_TRUE(WIFSIGNALED(r.status));
  EXPECT_EQ(WTERMSIG(r.status), SIGABRT);
  EXPECT_EQ(r.err,
            "[olvt/flags/parse : 752] RAW: Check argc > 0 failed: Missing "
            "argv[0]\n");

  // Asks whether n was given before the parser has run, which is a fatal error and not a plain
  // "no".
  r = RunTool({"--n=1"}, "present_early=n");
  ASSERT_TRUE(WIFSIGNALED(r.status));
  EXPECT_EQ(WTERMSIG(r.status), SIGABRT);
  EXPECT_EQ(r.err,
            "[olvt/flags/parse : 649] RAW: Check specified_flags != nullptr "
            "failed: ParseCommandLine is not invoked yet\n");
}

TEST(ParseProcess, FlagFilesAreReadFirstNamedFirst) {
  // The only error expected below comes from b, so the comment, the blank line and the indented
  // entry in this file must all be accepted.
  TempFile a("# comment\n\n  --n=1\n--s=from a \r\n--list=x\n");
  TempFile b("--n=2\n--verbose\r\n");
  Result r =
      RunTool({"--list=y", "pos"}, "flagfile=" + a.path() + "," + b.path());
  EXPECT_EQ(r.ExitCode(), 1);
  // b's "--verbose\r" keeps its "\r", so it names no flag.
  EXPECT_EQ(r.err, "ERROR: Unknown command line flag 'verbose\r'\n");

  TempFile c("--n=1\n--s=from c \r\n--list=x\n");
  TempFile d("--n=2\n");
  r = RunTool({"--list=y", "pos"}, "flagfile=" + c.path() + "," + d.path());
  // c is read before d, so n ends at 2; argv comes after both.
  EXPECT_EQ(r.ExitCode(), 0) << r.err;
  // The value of s keeps its trailing space and carriage return, as only the newline ends an
  // entry.
  EXPECT_EQ(r.out, ValuesLine("2", "0", "from c \r", "y") +
                       "positional: [/bin/tool] [pos]\nflagfile=[" + c.path() +
                       "|" + d.path() + "] fromenv=[]\n");
}

TEST(ParseProcess, FlagFileErrors) {
  // Two lines here are bad, but only the first is reported: reading stops at n=2 and never gets to
  // "-".
  TempFile bad("--n=1\nn=2\n-\n");
  Result r = RunTool({}, "flagfile=" + bad.path());
  EXPECT_EQ(r.ExitCode(), 1);
  EXPECT_EQ(r.err, "ERROR: Unexpected line in the flagfile " + bad.path() +
                       ": n=2\n" + std::string(kNote));

  // Entries the grammar would take as positional or as the terminator.
  for (const char* entry : {"-\n", "-=x\n", "--=x\n", "--\n"}) {
    SCOPED_TRACE(entry);
    // The valid first line shows that the entry under test, and not the file as a whole, causes
    // the error.
    TempFile f(std::string("--n=1\n") + entry);
    r = RunTool({}, "flagfile=" + f.path());
    EXPECT_EQ(r.ExitCode(), 1);
    EXPECT_EQ(r.err,
              "ERROR: Flagfile can't contain position arguments or --\n" +
                  std::string(kNote));
  }

  r = RunTool({}, "flagfile=/nonexistent/flags");
  EXPECT_EQ(r.ExitCode(), 1);
  EXPECT_EQ(r.err, "ERROR: Can't open flagfile /nonexistent/flags\n" +
                       std::string(kNote));

  // A directory opens as a stream but fails on its first read.
  r = RunTool({}, "flagfile=/");
  EXPECT_EQ(r.ExitCode(), 1);
  EXPECT_EQ(r.err, "ERROR: Can't open flagfile /\n" + std::string(kNote));
}

// The same word on the command line does get the hint "verbose".
TEST(ParseProcess, UnknownFlagInFlagFileGetsNoHints) {
  TempFile f("--verbos\n");
  Result r = RunTool({}, "flagfile=" + f.path());
  EXPECT_EQ(r.ExitCode(), 1);
  EXPECT_EQ(r.err, "ERROR: Unknown command line flag 'verbos'\n");
}

TEST(ParseProcess, SelfIncludingFlagFileStops) {
  TempFile f("--n=7\n");
  const std::string path = f.path();
  {
    // The file has to contain its own name, which is known only once mkstemp has made it, so it is
    // written a second time. The inner block closes the stream, and so flushes it, before the tool
    // reads the file.
    std::ofstream rewrite(path);
    rewrite << "--n=7\n--include=" << path << "\n";
  }
  Result r = RunTool({}, "flagfile=" + path);
  EXPECT_EQ(r.ExitCode(), 1);
  EXPECT_EQ(r.err, "ERROR: Flagfile includes itself: " + path + "\n" +
                       std::string(kNote));
}

TEST(ParseProcess, Environment) {
  Result r = RunTool({"--n=9"}, "fromenv=n,s", {"FLAGS_n=3", "FLAGS_s=e v"});
  EXPECT_EQ(r.ExitCode(), 0) << r.err;
  // The environment list is read before the argument after it.
  EXPECT_THAT(r.out, StartsWith(ValuesLine("9", "0", "e v")));
  // The list is empty again once its names have been read.
  EXPECT_THAT(r.out, HasSubstr("fromenv=[]"));

  // A name in fromenv must have its variable; the same gap under tryfromenv, next, passes
  // silently.
  r = RunTool({}, "fromenv=n");
  EXPECT_EQ(r.ExitCode(), 1);
  EXPECT_EQ(r.err,
            "ERROR: FLAGS_n not found in environment\n" + std::string(kNote));

  r = RunTool({}, "tryfromenv=n");
  EXPECT_EQ(r.ExitCode(), 0);
  EXPECT_EQ(r.err, "");

  // The error comes from the name fromenv in the list itself: no FLAGS_fromenv is set here, and
  // tryfromenv does not excuse it.
  r = RunTool({}, "tryfromenv=n,fromenv", {"FLAGS_n=3"});
  EXPECT_EQ(r.ExitCode(), 1);
  EXPECT_EQ(r.err,
            "ERROR: Infinite recursion on flag fromenv\n" + std::string(kNote));
  EXPECT_EQ(r.out, "");

  r = RunTool({}, "fromenv=", {});
  EXPECT_EQ(r.ExitCode(), 0);

  // The second setting only draws a warning, and the variable is still read, so n becomes 4.
  r = RunTool({}, "fromenv_twice", {"FLAGS_n=4"});
  EXPECT_EQ(r.ExitCode(), 0);
  EXPECT_EQ(r.err,
            "[olvt/flags/parse : 137] RAW: fromenv set twice before it is "
            "handled.\n");
  EXPECT_THAT(r.out, StartsWith(ValuesLine("4", "0", "")));
}

const char kHeader[] = "tool: Does tool things.\n\n";
// Holds only for runs that pass --s=x, which is where the "currently" part of s comes from.
const char kMainFlags[] =
    "  Flags from tool/tool_main.cc:\n"
    "    --include (reads this flag file next; a file may name itself here);\n"
    "      default: \"\";\n"
    "    --list (some words); default: ;\n"
    "    --n (how many); default: 0;\n"
    "    --s (a text); default: \"\"; currently: \"x\";\n"
    "    --verbose (say more); default: false;\n";
// The '\r' inside host's help breaks its line.
const char kHostEntry[] =
    "    --host (server <name> & \"port\"\n"
    "      here); default: \"localhost\";\n";
// Shows the wrapping at 80 columns with continuation lines indented by six. The first line is 77
// columns long; adding " its" would make it 81.
const char kRatioEntry[] =
    "    --ratio (the share of requests that the server forwards to its peers "
    "when\n"
    "      its own queue is longer than the limit; values outside zero to one "
    "are\n"
    "      clamped, and a value of exactly zero turns forwarding off "
    "completely);\n"
    "      default: 0.5;\n";
// The closing hint; its second line is exactly 80 columns.
const char kHint[] =
    "\n"
    "Try --helpfull to get a list of all flags or --help=substring shows help "
    "for\n"
    "flags which include specified substring in either in the name, or "
    "description or\n"
    "path.\n";

// Each row: arguments (always followed by --s=x) and the exact standard
// output; every help mode exits with status 1 and writes nothing on
// standard error.
TEST(HelpProcess, TextModes) {
  const std::string main_only = std::string(kHeader) + kMainFlags + kHint;
  const std::string net_file = "  Flags from tool/net/net.cc:\n";
  const std::string net_flags = net_file + kHostEntry + kRatioEntry;
  const std::string all =
      std::string(kHeader) + kMainFlags + "\n\n" + net_flags + kHint;
  const std::string net = std::string(kHeader) + net_flags + kHint;
  const std::string none = std::string(kHeader) + "No flags matched.\n" + kHint;
  // --help=word looks for a substring: "forward" is found in ratio's help text alone, while "et/"
  // is found in the file name and so brings in both flags of that file. --helpon wants the whole
  // base name of a file, so "net" matches and "ne" does not.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--help"}, main_only},
      {{"--help="}, main_only},
      {{"-helpshort"}, main_only},
      {{"--helppackage"}, main_only},
      {{"--helpfull"}, all},
      {{"--helpmatch="}, all},
      {{"--help=forward"}, kHeader + net_file + kRatioEntry + kHint},  // help
      {{"--help=et/"}, net},  // file name
      {{"--helpmatch=ratio"}, kHeader + net_file + kRatioEntry + kHint},
      {{"--helpon=net"}, net},
      {{"--helpon=tool_main"}, main_only},
      {{"--helpon=ne"}, none},
      {{"--helpmatch=zzz"}, none},
      {{"--helpfull", "--help=zzz"}, none},  // the last help word wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.push_back("--s=x");
    Result r = RunTool(args, "");
    EXPECT_EQ(r.ExitCode(), 1);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    // Independently of the expected text: no line passes 80 columns.
    size_t start = 0;
    // end - start is the length of a line without its newline, so a line of exactly 80 columns
    // passes.
    for (size_t end; (end = r.out.find('\n', start)) != std::string::npos;
         start = end + 1) {
      EXPECT_LE(end - start, 80u) << r.out.substr(start, end - start);
    }
  }
}

TEST(HelpProcess, HelpWithUnknownFlagPrintsHelpTwice) {
  Result r = RunTool({"--help", "--s=x", "--bogus"}, "");
  const std::string help = std::string(kHeader) + kMainFlags + kHint;
  EXPECT_EQ(r.ExitCode(), 1);
  // The full help text is expected once for --help and once more for the unknown flag. The hint
  // names host, a flag of another file that this help text leaves out, so hints are not limited to
  // the flags shown.
  EXPECT_EQ(r.out, help + help);
  EXPECT_EQ(r.err,
            "ERROR: Unknown command line flag 'bogus'. Did you mean: host, s "
            "?\n");
}

TEST(HelpProcess, VersionAndOnlyCheckArgsExitZero) {
  Result r = RunTool({"--version", "--n=1"}, "");
  EXPECT_EQ(r.ExitCode(), 0);
  // The tool stops before it prints any flag values, so its name is the whole output.
  EXPECT_EQ(r.out, "tool\n");
  EXPECT_EQ(r.err, "");
  r = RunTool({"--only_check_args", "--n=1"}, "");
  EXPECT_EQ(r.ExitCode(), 0);
  EXPECT_EQ(r.out, "");
  // A failed parse wins over the help words.
  r = RunTool({"--version", "--n=x"}, "");
  EXPECT_EQ(r.ExitCode(), 1);
  EXPECT_EQ(r.out, "");
}

// The XML form, checked as a document by xmllint (the oracle) and exactly.
TEST(HelpProcess, XmlModes) {
  // Skipping leaves the test at once, so without xmllint the exact comparison below is not made
  // either.
  if (access("/usr/bin/xmllint", X_OK) != 0) {
    GTEST_SKIP() << "xmllint not installed (.ci/run installs libxml2-utils)";
  }
  // All five modes expect the same document, with no flag entries in it.
  for (const char* mode : {"--help", "--helpfull", "--helpshort",
                           "--helppackage", "--helpmatch="}) {
    SCOPED_TRACE(mode);
    // Semicolons separate the setup entries, so the usage text must not contain one. It holds the
    // five characters XML has to escape, plus a carriage return, which is dropped, and a tab,
    // which becomes a space.
    Result r = RunTool({mode}, "xml;usage=a<b & \"c\" 'd'\r>\te");
    EXPECT_EQ(r.ExitCode(), 1);
    EXPECT_EQ(r.out,
              "<?xml version=\"1.0\"?>\n"
              "<!-- This output should be used with care. We do not report "
              "type names for flags with user defined types -->\n"
              "<!-- Prefer flag only_check_args for validating flag inputs "
              "-->\n"
              "<AllFlags>\n"
              "<program>tool</program>\n"
              "<usage>a&lt;b &amp; &quot;c&quot; &apos;d&apos;&gt; "
              "e</usage>\n"
              "</AllFlags>\n");
    TempFile doc(r.out);
    // The path needs no shell quoting, since the TempFile template and the characters mkstemp
    // fills in contain nothing special to a shell. --noout keeps xmllint from echoing the
    // document, so its exit status alone gives the verdict.
    const std::string command = "/usr/bin/xmllint --noout " + doc.path();
    EXPECT_EQ(std::system(command.c_str()), 0) << r.out;
  }
}

}  // namespace
