// The books of a batch through Slurm (slurm_books.cpp), on staging
// directories made here: settings, the tasks' notes, the queue's claims, the
// job log made from the notes, the states that count as running, and what
// the summary says of a task that was stopped. Expected texts are written
// out by hand. (The batch on a real cluster: test_batch_slurm.sh.)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "files.h"
#include "slurm_books.h"

namespace {

using std::string;
using namespace qb;

// A staging directory of a batch through Slurm, removed at the end.
class Stage : public ::testing::Test {
protected:
    string dir;
    void SetUp() override
    {
        char tmpl[] = "/tmp/qb-slurm-books.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        for (const char* d : {"/slurm", "/slurm/queue", "/slurm/tasks"})
            ASSERT_EQ(mkdir((dir + d).c_str(), 0777), 0);
    }
    void TearDown() override { remove_tree(dir); }
    void put(const string& name, const string& text) { ASSERT_TRUE(write_atomic(dir + "/slurm/" + name, text)); }
};

TEST(SlurmBooks, SettingsKeepEveryByteOfTheirValues)
{
    const SlurmSettings s = {{"outdir", "/a\tb\nc\\d %j $(x)"}, {"tasks", "11"}, {"tolvar", ""}};
    const string text = settings_text(s);
    EXPECT_EQ(text, "outdir\t/a\\tb\\nc\\\\d %j $(x)\ntasks\t11\ntolvar\t\n");
    SlurmSettings back;
    ASSERT_TRUE(parse_settings(text, back));
    EXPECT_EQ(back, s);
    // Cut short, or not settings at all.
    EXPECT_FALSE(parse_settings(text.substr(0, text.size() - 1), back));
    EXPECT_FALSE(parse_settings("no tab here\n", back));
}

TEST(SlurmBooks, ActiveStatesAreThoseOfJobsThatHaveNotEnded)
{
    for (const char* s : {"PENDING", "RUNNING", "COMPLETING", "CONFIGURING", "REQUEUED", "SUSPENDED", "RESIZING"})
        EXPECT_TRUE(is_active_state(s)) << s;
    for (const char* s : {"COMPLETED", "CANCELLED", "FAILED", "TIMEOUT", "NODE_FAIL", "PREEMPTED", "OUT_OF_MEMORY"})
        EXPECT_FALSE(is_active_state(s)) << s;
}

TEST_F(Stage, TheJobIdsAreReadOnlyWhenBothAreThere)
{
    SlurmJobs ids;
    EXPECT_FALSE(read_slurm_jobs(dir, ids));
    put("jobs", "12\n");
    EXPECT_FALSE(read_slurm_jobs(dir, ids));
    put("jobs", "12 13\n");
    ASSERT_TRUE(read_slurm_jobs(dir, ids));
    EXPECT_EQ(ids.array, "12");
    EXPECT_EQ(ids.final, "13");
    EXPECT_TRUE(is_slurm_stage(dir));
}

TEST_F(Stage, NotesGiveEachRunItsJobsAndItsEnd)
{
    NoteJob a;
    a.job = 3;
    a.node = "node\t1";
    a.start = 1798244562.5;
    a.runtime = 0.25;
    NoteJob b = a;
    b.job = 7;
    b.start = 1798244562.0;
    b.runtime = 2;
    b.signal = 15;
    // Task 0 ran once and ended; task 2 ran twice, the first run stopped by
    // SIGTERM, the second killed while it wrote its notes.
    put("tasks/0.0", note_start("node\t1", "40", 1.5) + note_job(a) + note_end(0));
    put("tasks/2.0", note_start("n2", "41", 1.5) + note_job(b) + note_end(15));
    put("tasks/2.1", note_start("n2", "41", 9) + note_job(a).substr(0, 10));
    put("tasks/stray", "start\n");
    const auto runs = read_task_runs(dir);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].task, 0);
    EXPECT_EQ(runs[0].node, "node\t1");
    EXPECT_EQ(runs[0].jobid, "40");
    EXPECT_TRUE(runs[0].ended);
    EXPECT_EQ(runs[0].end_signal, 0);
    ASSERT_EQ(runs[0].jobs.size(), 1u);
    EXPECT_EQ(runs[0].jobs[0].job, 3);
    EXPECT_EQ(runs[1].task, 2);
    EXPECT_EQ(runs[1].run, 0);
    EXPECT_EQ(runs[1].end_signal, 15);
    EXPECT_EQ(runs[2].run, 1);
    EXPECT_FALSE(runs[2].ended);
    EXPECT_TRUE(runs[2].jobs.empty());
    // parallel's job log, in the order the jobs ended: job 3 at .75, job 7
    // at 4.0.
    EXPECT_EQ(joblog_text(runs, "12"),
              "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n"
              "3\tnode\t1\t1798244562.500\t     0.250\t0\t0\t0\t0\ttask 12_0 job 3\n"
              "7\tnode\t1\t1798244562.000\t     2.000\t0\t0\t0\t15\ttask 12_2 job 7\n");
    EXPECT_EQ(joblog_text({}, "12"), "");
}

TEST_F(Stage, TheQueueSaysWhichTaskTookEachJob)
{
    for (const char* n : {"1.0", "2", "3.11", "4", "x.1", "5.y"})
        put(string("queue/") + n, "");
    std::set<long> untaken;
    const auto claims = read_claims(dir, untaken);
    EXPECT_EQ(claims, (std::map<long, long>{{1, 0}, {3, 11}}));
    EXPECT_EQ(untaken, (std::set<long>{2, 4}));
}

TEST_F(Stage, AStoppedTaskIsNamedWithWhatSlurmSaidOfIt)
{
    // No job ids noted: Slurm is not asked, and the tasks' own notes and
    // Slurm's lines in their output say what happened. Task 0 took jobs 1
    // and 2, task 1 job 3 and was requeued, job 4 was taken by no task.
    for (const char* n : {"1.0", "2.0", "3.1", "4"})
        put(string("queue/") + n, "");
    put("tasks/0.0", note_start("node1", "40", 1));
    put("tasks/1.0", note_start("node1", "41", 1) + note_end(15));
    put("tasks/1.1", note_start("node1", "41", 2) + note_end(15));
    put("task-0.out",
        "slurmstepd-node1: error: *** JOB 40 ON node1 CANCELLED AT 2026-12-25T22:30:52 DUE TO TIME LIMIT ***\n");
    put("task-1.out", "slurmstepd-node1: error: *** JOB 41 ON node1 CANCELLED AT 2026-12-25T22:30:52 ***\n");
    const auto lines = slurm_faults(dir, {{2, 1}, {3, 2}, {4, 5}});
    const std::vector<string> expected = {
        "array task 0 (job ?_0) was killed by its time limit; its recordings that had not ended did not run",
        "array task 1 (job ?_1) was requeued by Slurm and ran 2 times; what an earlier run committed was kept, the rest "
        "ran again",
        "array task 1 (job ?_1) was cancelled; its recordings that had not ended did not run",
        "the array's tasks ended before one of its jobs was taken; their 5 recordings did not run",
    };
    EXPECT_EQ(lines, expected);
    // A task that noted its stop, with nothing from Slurm, is named by its
    // signal; nothing is said of a task that lost nothing and ran once.
    put("task-0.out", "");
    EXPECT_EQ(slurm_faults(dir, {{1, 1}}),
              (std::vector<string>{"array task 0 (job ?_0) was killed; its recordings that had not ended did not run",
                                   "array task 1 (job ?_1) was requeued by Slurm and ran 2 times; what an earlier "
                                   "run committed was kept, the rest ran again"}));
}

}  // namespace
