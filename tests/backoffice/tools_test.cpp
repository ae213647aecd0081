// The command lines of mpay-query and mpay-backoffice: what they refuse and
// what they warn about, before any call is made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "backoffice/audit_chain.h"
#include "backoffice/audit_writer.h"
#include "backoffice/demo_data.h"
#include "backoffice/sqlite_db.h"
#include "child_process.h"
#include "test_certs.h"
#include "test_db.h"
#include "test_stores.h"

namespace {

// Runs `argv` to its end; its exit status, with everything it printed in `output`.
int RunToEnd(const std::vector<std::string>& argv, std::string& output) {
  ChildProcess p;
  if (!p.Start(argv)) return -1;
  p.WaitForLine("\x01 never printed");
  output = p.output();
  const int status = p.Wait();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(MpayQuery, RefusesValuesItCannotReadInsteadOfDroppingTheCondition) {
  // Nobody serves this broker: a value taken as "no condition" would end in a
  // failed call (status 1), not in a refusal (status 2).
  const std::string url = "tcp://127.0.0.1:" + std::to_string(FreePort());
  setenv("TMCLIENT_BROKER_TALMIRON", url.c_str(), 1);
  const std::vector<std::vector<std::string>> refused = {
      {"--end", "20261130120000", "--begin", "99999999999999"},  // not a real date
      {"--begin", "20260230000000"},                             // 30 February
      {"--end", "2026113012000"},                                // 13 digits
      {"--end", "2026-11-30 12:00"},
      {"--begin", ""},
      {"--so-nbr", "12x"},
      {"--so-nbr", "9223372036854775808"},  // past the largest order number
      {"--so-nbr", "-5"},
      {"--so-nbr", "0"},
      {"--busi", "2147483648"},
      {"--busi", "abc"},
  };
  for (const auto& args : refused) {
    std::vector<std::string> argv{MPAY_QUERY_EXE, "--phone", "13900000000"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string output;
    EXPECT_EQ(RunToEnd(argv, output), 2) << args[0] << " " << args[1] << "\n" << output;
    EXPECT_NE(
        output.find("mpay-query: " + args[args.size() - 2] + " " + args.back() + ": expected"),
        std::string::npos)
        << output;
  }
  std::string output;
  EXPECT_EQ(
      RunToEnd({MPAY_QUERY_EXE, "--begin", "20240229235959", "--so-nbr", "9223372036854775807"},
               output),
      1)
      << output;  // readable: the call is made, and fails for want of a server
  EXPECT_NE(output.find("mpay-query: broker TALMIRON is " + url +
                        " (from the environment variable TMCLIENT_BROKER_TALMIRON)"),
            std::string::npos)
      << output;
  unsetenv("TMCLIENT_BROKER_TALMIRON");

  // A configuration file named but missing is an error, never the default.
  setenv("TMCLIENT_CONF", "/nonexistent/brokers.conf", 1);
  EXPECT_EQ(RunToEnd({MPAY_QUERY_EXE, "--user", "13900000000"}, output), 1) << output;
  EXPECT_NE(output.find("tmclient: a broker configuration cannot be used: "
                        "/nonexistent/brokers.conf: named by TMCLIENT_CONF, does not exist"),
            std::string::npos)
      << output;
  unsetenv("TMCLIENT_CONF");
}

TEST(MpayBackoffice, WarnsWhenItListensBeyondLoopback) {
  TempDir dir;
  backoffice::DemoOptions demo;
  demo.rows = 10;
  backoffice::GenerateDemo(dir.File("demo.db"), demo);

  // A documentation address that no interface has: the warning comes before
  // the listener fails.
  std::string output;
  EXPECT_EQ(
      RunToEnd({BACKOFFICE_EXE, "--db", dir.File("demo.db"), "--listen", "tcp://192.0.2.1:47100"},
               output),
      1);
  EXPECT_NE(output.find("level=warn event=listen_public address=tcp://192.0.2.1:47100"),
            std::string::npos)
      << output;
  EXPECT_NE(output.find("encrypts"), std::string::npos) << output;

  Backoffice local;
  ASSERT_TRUE(local.Start(dir.File("demo.db"), 0)) << local.proc.output();
  local.proc.Kill(SIGTERM);
  EXPECT_EQ(local.proc.output().find("level=warn"), std::string::npos) << local.proc.output();
}

// What a PostgreSQL --db can be wrong with at start-up: each ends the
// program with status 1 and the reason, and no password ever shows.
TEST(MpayBackoffice, RefusesPostgresDatabasesItCannotUseAndNeverShowsAPassword) {
  PgCluster& pg = PgCluster::Get();
  ASSERT_TRUE(pg.error().empty()) << pg.error();
  const std::string port = std::to_string(FreePort());
  struct Case {
    std::string db;
    const char* password;  // PGPASSWORD for the program, or null
    const char* reason;
  };
  const std::string clerkDb = pg.NewDatabase();
  PgCluster::Exec(pg.Uri("postgres"), "CREATE ROLE clerk LOGIN PASSWORD 'clerk-secret-1'");
  const std::string clerkUri = "postgresql://clerk@" + clerkDb.substr(clerkDb.find("127.0.0.1"));
  // A database a later back office upgraded is left to it.
  const std::string newerDb = pg.NewDatabase();
  PgCluster::Exec(newerDb,
                  "CREATE TABLE mp_schema_version (version INTEGER, applied_at BIGINT, summary "
                  "TEXT); INSERT INTO mp_schema_version VALUES (99, 0, 'later')");
  const Case cases[] = {
      {"postgresql://mpay@127.0.0.1:" + port + "/mpay", "never-shown-7", "cannot connect"},
      {"postgresql://mpay:hunter22@127.0.0.1:" + port + "/mpay", nullptr, "password in the --db"},
      {"postgresql://mpay@127.0.0.1:" + port + "/mpay?password=hunter22", nullptr,
       "password in the --db"},
      {pg.Uri("mpay") + "?sslmode=bogus", nullptr, "sslmode"},
      // A user who may connect but not create the tables.
      {clerkUri, "clerk-secret-1", "permission denied"},
      {newerDb, nullptr, "has schema version 99, newer than this mpay-backoffice knows"},
  };
  for (const Case& c : cases) {
    if (c.password) setenv("PGPASSWORD", c.password, 1);
    std::string output;
    EXPECT_EQ(RunToEnd({BACKOFFICE_EXE, "--db", c.db, "--listen", "tcp://127.0.0.1:0"}, output), 1)
        << c.db << "\n"
        << output;
    unsetenv("PGPASSWORD");
    EXPECT_NE(output.find(c.reason), std::string::npos) << output;
    EXPECT_EQ(output.find("hunter22"), std::string::npos) << output;
    EXPECT_EQ(output.find("never-shown-7"), std::string::npos) << output;
    EXPECT_EQ(output.find("clerk-secret-1"), std::string::npos) << output;
  }

  // A database without the tables gets them, as a new SQLite file would.
  const std::string empty = pg.NewDatabase();
  Backoffice fresh;
  ASSERT_TRUE(fresh.Start(empty, 0)) << fresh.proc.output();
  fresh.proc.Kill(SIGTERM);
  EXPECT_EQ(PgCluster::Exec(empty, "SELECT count(*) FROM mp_so_log, mp_user, mp_audit"),
            (std::vector<std::vector<std::string>>{{"0"}}));
}

// A private key that other users may read is refused, naming the file and
// never showing the key.
TEST(MpayBackoffice, RefusesATlsKeyOthersCanRead) {
  TempDir dir;
  backoffice::DemoOptions demo;
  demo.rows = 10;
  backoffice::GenerateDemo(dir.File("demo.db"), demo);
  TestCerts certs;
  ASSERT_TRUE(certs.ok());
  chmod(certs.good.key.c_str(), 0644);
  std::string output;
  EXPECT_EQ(RunToEnd({BACKOFFICE_EXE, "--db", dir.File("demo.db"), "--listen", "tls://127.0.0.1:0",
                      "--tls-cert", certs.good.cert, "--tls-key", certs.good.key},
                     output),
            1);
  EXPECT_NE(output.find(certs.good.key + ": other users may read"), std::string::npos) << output;
  EXPECT_EQ(output.find("PRIVATE"), std::string::npos) << output;
}

TEST(MpayBackoffice, OperatorCommands) {
  TempDir dir;
  backoffice::DemoOptions demo;
  demo.rows = 10;
  const std::string db = dir.File("demo.db");
  backoffice::GenerateDemo(db, demo);
  // The password comes on standard input, never on the command line.
  auto run = [&](const std::string& args, const std::string& input, std::string& output) {
    const std::string in = dir.File("input");
    FILE* f = std::fopen(in.c_str(), "w");
    std::fputs(input.c_str(), f);
    std::fclose(f);
    return RunToEnd(
        {"sh", "-c", std::string(BACKOFFICE_EXE) + " --db " + db + " " + args + " <" + in}, output);
  };
  std::string output;
  EXPECT_EQ(run("--add-operator ops1 --rights BABOMOMP --org-id 7", "s3cret-pass\n", output), 0)
      << output;
  EXPECT_NE(output.find("operator ops1 added: OP_ID 1"), std::string::npos) << output;
  EXPECT_EQ(run("--add-operator ops1", "s3cret-pass\n", output), 1) << output;  // taken
  EXPECT_EQ(run("--add-operator ops2", "short\n", output), 1) << output;
  EXPECT_EQ(run("--add-operator ops2", "", output), 1) << output;
  EXPECT_EQ(run("--add-operator ops2 --rights BAXXXXXX", "s3cret-pass\n", output), 2) << output;
  EXPECT_EQ(run("--passwd-operator ops1", "n3w-password\n", output), 0) << output;
  EXPECT_EQ(run("--passwd-operator nobody", "n3w-password\n", output), 1) << output;
  EXPECT_EQ(run("--lock-operator ops1", "", output), 0) << output;
  EXPECT_EQ(run("--list-operators", "", output), 0) << output;
  EXPECT_NE(output.find("ops1             7        1      1      0"), std::string::npos) << output;
  EXPECT_EQ(output.find("argon2"), std::string::npos) << output;
  EXPECT_EQ(run("--unlock-operator ops1", "", output), 0) << output;
  EXPECT_EQ(run("--unlock-operator nobody", "", output), 1) << output;

  backoffice::Database d(db, backoffice::Database::Mode::kReadOnly);
  backoffice::Statement s = d.Prepare("SELECT pwd_hash FROM mp_operator WHERE login_name = 'ops1'");
  ASSERT_TRUE(s.Step());
  EXPECT_TRUE(s.Text(0).starts_with("$argon2id$"));
  EXPECT_EQ(s.Text(0).find("n3w-password"), std::string::npos);
}

// The key is made once; the verification passes on what the writer chained
// and fails, with exit status 1, once the sqlite3 shell changed a row.
TEST(MpayBackoffice, AuditKeyAndVerification) {
  TempDir dir;
  const std::string db = dir.File("audit.db");
  backoffice::DemoOptions demo;
  demo.rows = 10;
  backoffice::GenerateDemo(db, demo);
  std::string output;
  ASSERT_EQ(RunToEnd({BACKOFFICE_EXE, "--db", db, "--make-audit-key"}, output), 0) << output;
  EXPECT_NE(output.find("public key "), std::string::npos) << output;
  EXPECT_EQ(RunToEnd({BACKOFFICE_EXE, "--db", db, "--make-audit-key"}, output), 1) << output;
  {
    const auto signer = backoffice::AuditSigner::Open(db + ".audit-key", false);
    backoffice::AuditPolicy policy;
    policy.pSigner = &signer;
    backoffice::AuditWriter writer(db, 64, policy);
    for (int i = 0; i < 3; ++i) writer.Submit(backoffice::AuditEntry{});
  }
  EXPECT_EQ(RunToEnd({BACKOFFICE_EXE, "--db", db, "--verify-audit"}, output), 0) << output;
  EXPECT_NE(output.find("audit: 3 rows from id 1, 1 checkpoints, signed up to id 3"),
            std::string::npos)
      << output;
  ASSERT_EQ(RunToEnd({"sqlite3", db, "UPDATE mp_audit SET row_count = 9 WHERE id = 2"}, output), 0)
      << output;
  EXPECT_EQ(RunToEnd({BACKOFFICE_EXE, "--db", db, "--verify-audit"}, output), 1) << output;
  EXPECT_NE(output.find("audit: row 2 changed\naudit: NOT verified"), std::string::npos) << output;
}

// The database, its WAL and shared-memory files are their owner's only; a
// database that others may read, and an audit that may be lost, are said at
// start-up; the demo is never created through a link or over a file that
// exists.
TEST(MpayBackoffice, KeepsItsFilesToItsOwnUserAndWarnsOfWhatOthersMayRead) {
  TempDir dir;
  const std::string db = dir.File("demo.db");
  std::string output;
  ASSERT_EQ(RunToEnd({BACKOFFICE_EXE, "--init-demo", db, "--rows", "10"}, output), 0) << output;
  auto mode = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 01000u;
  };
  EXPECT_EQ(mode(db), 0600u);
  {
    Backoffice own;
    ASSERT_TRUE(own.Start(db, 0)) << own.proc.output();
    EXPECT_EQ(mode(db + "-wal"), 0600u);
    EXPECT_EQ(mode(db + "-shm"), 0600u);
    own.proc.Kill(SIGTERM);
    EXPECT_EQ(own.proc.output().find("database_readable_by_others"), std::string::npos);
    EXPECT_EQ(own.proc.output().find("audit_may_be_lost"), std::string::npos);
  }
  ::chmod(db.c_str(), 0644);
  Backoffice open;
  ASSERT_TRUE(open.Start(db, 0, "", {"--on-audit-failure", "continue"})) << open.proc.output();
  open.proc.Kill(SIGTERM);
  for (const std::string& warning :
       {"level=warn event=database_readable_by_others file=" + db + " mode=0644",
        std::string("level=warn event=audit_may_be_lost")})
    EXPECT_NE(open.proc.output().find(warning), std::string::npos) << open.proc.output();

  const std::string target = dir.File("elsewhere.db");
  ASSERT_EQ(::symlink(target.c_str(), dir.File("link.db").c_str()), 0);
  for (const std::string& refused : {db, dir.File("link.db")}) {
    EXPECT_EQ(RunToEnd({BACKOFFICE_EXE, "--init-demo", refused, "--rows", "10"}, output), 1)
        << refused;
    EXPECT_NE(output.find("refusing to create " + refused), std::string::npos) << output;
  }
  EXPECT_EQ(mode(target), 01000u);  // nothing was created at the link's target
}

}  // namespace
