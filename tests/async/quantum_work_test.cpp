// Quantum works, the cancellable adaptor, starting works, idle jobs.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "async/base_job.h"
#include "async/cancellation.h"
#include "async/idle_action.h"
#include "async/quantum_processor.h"
#include "async/quantum_ref_adaptor.h"
#include "async/quantum_work_adaptor.h"
#include "async/start_work.h"
#include "async/test_support.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("tests/async/quantum_work_test", 0x1000ull);

namespace {

using AsyncTest::RecordingCompletion;

// The exact message carried by every cancellation error checked in this file.
const std::u16string kCanceledText = u"ASYNC: The operation has been canceled.";

// Checks the code, the text and where the error was made. The origin tells apart the adaptor's
// check before running from its check after a quantum, and both from the idle job's Cancel.
void ExpectCancellation(const Common::Error& error, const char* file, const char* function,
                        std::uint32_t line) {
  EXPECT_EQ(error.Code(), Async::kCanceledErrorCode);
  EXPECT_EQ(error.Message(), kCanceledText);
  EXPECT_STREQ(error.File(), file);
  EXPECT_STREQ(error.Function(), function);
  EXPECT_EQ(error.Line(), line);
}

constexpr const char* kAdaptorFile = "common/async/service/detail/quantum_work_adaptor";

/// A quantum work of `quanta` steps; each step runs `step` with its 0-based
/// index and returns what it returns.
class ScriptedWork : public Async::QuantumWork {
 public:
  ScriptedWork(int quanta, std::function<Common::Error(int)> step)
      : quanta_(quanta), step_(std::move(step)) {}
  // Reports its own destruction through `destroyed` when that is set, so tests can see when an
  // owner released the work.
  ~ScriptedWork() override {
    if (destroyed) *destroyed = true;
  }

  // Runs the quanta in order through the processor. The first error returned stops the loop and is
  // passed back as it is. For example, 4 quanta failing at index 1 run quanta 0 and 1, so
  // quantaRun is 2. `executions` counts calls to this method, not quanta.
  Common::Error Execute(Async::QuantumProcessor& processor) override {
    ++executions;
    for (int i = 0; i < quanta_; ++i) {
      // `i` is captured by value so each quantum sees its own index.
      auto quantum = [this, i] {
        ++quantaRun;
        return step_(i);
      };
      // The adaptor refers to the lambda, and both end with this iteration, so the processor may
      // use them only within ProcessQuantum.
      Async::QuantumRefAdaptor<decltype(quantum)> adaptor(quantum);
      if (Common::Error error = processor.ProcessQuantum(adaptor)) {
        return error;
      }
    }
    return Common::Error();
  }

  int executions = 0;
  int quantaRun = 0;
  // Stays null unless a test wants to observe the destruction.
  bool* destroyed = nullptr;

 private:
  const int quanta_;
  std::function<Common::Error(int)> step_;
};

// Builds a failing error with the given code, tagged with this position.
Common::Error Failure(std::uint32_t code) { return Common::Error(code, u"failed", VMFS_HERE); }

// A cancel made before Execute is caught by the adaptor's first check, so the work's Execute is
// never entered.
TEST(QuantumWorkAdaptor, CancelBeforeExecuteNeverRunsTheWork) {
  ScriptedWork work(3, [](int) { return Common::Error(); });
  Async::Detail::QuantumWorkAdaptor adaptor(&work);
  adaptor.Cancel();
  ExpectCancellation(adaptor.Execute(), kAdaptorFile, "Execute", 49);
  EXPECT_EQ(work.executions, 0);
  EXPECT_EQ(work.quantaRun, 0);
}

// When not cancelled, the adaptor returns the work's own result. For "second fails", quanta 0 and
// 1 run and the failure code comes back. For "last fails", all 4 quanta run first.
TEST(QuantumWorkAdaptor, UncancelledWorkRunsEveryQuantumAndReturnsItsResult) {
  struct Case {
    const char* name;
    int failAt;  // index of the failing quantum, -1 for none
    std::uint32_t code;
    int quantaRun;
  };
  const Case cases[] = {
      {"all succeed", -1, 0, 4},
      {"second fails", 1, 0x12340001, 2},
      {"last fails", 3, 0x12340002, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The step captures `c` by reference; it is only called within this iteration.
    ScriptedWork work(4, [&](int i) { return i == c.failAt ? Failure(c.code) : Common::Error(); });
    Async::Detail::QuantumWorkAdaptor adaptor(&work);
    const Common::Error result = adaptor.Execute();
    EXPECT_EQ(result.Code(), c.code);
    EXPECT_EQ(work.quantaRun, c.quantaRun);
  }
}

TEST(QuantumWorkAdaptor, CancelDuringAQuantumReplacesItsResultAndStopsTheWork) {
  // Whatever the quantum itself answers, the cancellation wins and no later
  // quantum starts.
  for (std::uint32_t quantumCode : {0u, 0x12340003u}) {
    SCOPED_TRACE(quantumCode);
    // `self` is filled in after the adaptor is built and before Execute, so it is valid when
    // quantum 1 calls Cancel.
    Async::Detail::QuantumWorkAdaptor* self = nullptr;
    ScriptedWork work(5, [&](int i) {
      if (i == 1) {
        self->Cancel();
        return quantumCode ? Failure(quantumCode) : Common::Error();
      }
      return Common::Error();
    });
    Async::Detail::QuantumWorkAdaptor adaptor(&work);
    self = &adaptor;
    // Reported from the check after a quantum, not the one before running. Quanta 0 and 1 ran, and
    // quantum 2 never started.
    ExpectCancellation(adaptor.Execute(), kAdaptorFile, "Execute", 66);
    EXPECT_EQ(work.quantaRun, 2);
  }
}

// After one successful run, further Execute calls and a late Cancel only yield the early
// cancellation error; `executions` stays 1.
TEST(QuantumWorkAdaptor, LaterCancelAndSecondExecuteDoNotRunTheWorkAgain) {
  ScriptedWork work(2, [](int) { return Common::Error(); });
  Async::Detail::QuantumWorkAdaptor adaptor(&work);
  EXPECT_FALSE(adaptor.Execute());
  // A service that broke the contract: the safe assertion reports it, the
  // work does not run twice.
  ExpectCancellation(adaptor.Execute(), kAdaptorFile, "Execute", 49);
  adaptor.Cancel();
  ExpectCancellation(adaptor.Execute(), kAdaptorFile, "Execute", 49);
  EXPECT_EQ(work.executions, 1);
  EXPECT_EQ(work.quantaRun, 2);
}

/// A service that keeps what it is given and lets the test run it.
class HoldingService : public Async::Service {
 public:
  // Keeps the scheduled work and the completion's address and returns the preset `job`. With
  // `refuse`, it throws before keeping anything, which stands for a failed scheduling.
  std::shared_ptr<Async::Job> Schedule(std::shared_ptr<Async::Work> scheduled,
                                       Async::Completion& completion) override {
    if (refuse) throw std::runtime_error("refused");
    work = std::move(scheduled);
    this->completion = &completion;
    return job;
  }

  bool refuse = false;
  std::shared_ptr<Async::Work> work;
  Async::Completion* completion = nullptr;
  std::shared_ptr<Async::Job> job;
};

// StartWork wraps the quantum work in an Async::Work, schedules it and returns whatever job the
// service returns. An idle job is preset only so that a non-null value can be compared.
TEST(StartWork, HandsTheWrappedWorkAndTheCompletionToTheService) {
  HoldingService service;
  RecordingCompletion completion;
  RecordingCompletion idleCompletion;
  Async::IdleAction idle;
  service.job = idle.Start(idleCompletion);
  bool destroyed = false;
  auto work = std::make_unique<ScriptedWork>(2, [](int) { return Common::Error(); });
  // Kept because ownership of the quantum work moves into StartWork.
  ScriptedWork* raw = work.get();
  raw->destroyed = &destroyed;

  EXPECT_EQ(Async::StartWork(service, std::move(work), completion), service.job);
  ASSERT_TRUE(service.work);
  EXPECT_EQ(service.completion, &completion);
  EXPECT_EQ(completion.Calls(), 0);  // completing is the service's business

  // Running the scheduled wrapper runs both quanta of the quantum work.
  EXPECT_FALSE(service.work->Execute());
  EXPECT_EQ(raw->quantaRun, 2);
  EXPECT_FALSE(destroyed);
  service.work.reset();  // the service's release destroys the quantum work
  EXPECT_TRUE(destroyed);
}

// Cancel on the work handed to the service is the adaptor's Cancel, so Execute returns the early
// cancellation and the quantum work is never entered.
TEST(StartWork, CancelOnTheScheduledWorkPreventsTheRun) {
  HoldingService service;
  RecordingCompletion completion;
  auto work = std::make_unique<ScriptedWork>(2, [](int) { return Common::Error(); });
  ScriptedWork* raw = work.get();
  Async::StartWork(service, std::move(work), completion);
  service.work->Cancel();
  ExpectCancellation(service.work->Execute(), kAdaptorFile, "Execute", 49);
  EXPECT_EQ(raw->executions, 0);
}

// The service's exception passes out of StartWork unchanged. By then the quantum work has been
// destroyed and nothing was completed.
TEST(StartWork, ASchedulingFailureDestroysTheWorkAndPassesOn) {
  HoldingService service;
  service.refuse = true;
  RecordingCompletion completion;
  bool destroyed = false;
  auto work = std::make_unique<ScriptedWork>(1, [](int) { return Common::Error(); });
  work->destroyed = &destroyed;
  EXPECT_THROW(Async::StartWork(service, std::move(work), completion), std::runtime_error);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(completion.Calls(), 0);
}

// For both success and failure, CompleteNow calls Complete synchronously, exactly once, with the
// same error, and returns no job.
TEST(CompleteNow, CompletesOnceWithTheGivenErrorAndReturnsNoJob) {
  for (const Common::Error& error : {Common::Error(), Failure(0x12340004)}) {
    RecordingCompletion completion;
    EXPECT_EQ(Async::CompleteNow(error, completion), nullptr);
    EXPECT_EQ(completion.Calls(), 1);
    EXPECT_EQ(completion.Last().Frame(), error.Frame());
  }
}

// The smallest concrete BaseJob, used to check ids and the description the base gives.
class PlainJob : public Async::BaseJob {
 public:
  void Cancel() override {}
};

// Idle jobs and a directly built BaseJob draw ids from one sequence, so the third id follows the
// second. The first is only checked to be at least 1, because earlier jobs in the process may have
// taken ids.
TEST(Jobs, IdsAreConsecutiveAcrossJobKinds) {
  RecordingCompletion completion;
  Async::IdleAction idle;
  const auto first = idle.Start(completion);
  const auto second = idle.Start(completion);
  PlainJob third;
  EXPECT_GE(first->GetId(), 1u);
  EXPECT_EQ(second->GetId(), first->GetId() + 1);
  EXPECT_EQ(third.GetId(), second->GetId() + 1);
}

TEST(Jobs, DescribeThemselves) {
  RecordingCompletion completion;
  // The IdleAction is a temporary; the job it returns is used after the action is destroyed.
  const auto idle = Async::IdleAction().Start(completion);
  const PlainJob plain;
  struct Case {
    Async::Description description;
    const char* file;
    std::uint32_t line;
    std::u16string text;
  };
  // The idle job reports its own Describe; PlainJob, which does not override it, reports the
  // base's.
  const Case cases[] = {
      {idle->Describe(), "common/async/idle_action", 41, u"ASYNC: Idle job."},
      {plain.Describe(), "common/async/base_job", 40, u"ASYNC: Unidentified job."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_STREQ(c.description.origin.function, "Describe");
    EXPECT_STREQ(c.description.origin.file, c.file);
    EXPECT_EQ(c.description.origin.line, c.line);
    EXPECT_EQ(c.description.text, c.text);
  }
}

// Start completes nothing; the first Cancel completes once with a cancellation made in
// IdleAction's Cancel, and a second Cancel adds no call.
TEST(IdleAction, CompletesOnlyOnTheFirstCancel) {
  RecordingCompletion completion;
  const auto job = Async::IdleAction().Start(completion);
  EXPECT_EQ(completion.Calls(), 0);  // nothing happens until cancelled
  job->Cancel();
  job->Cancel();
  EXPECT_EQ(completion.Calls(), 1);
  ExpectCancellation(completion.Last(), "common/async/idle_action", "Cancel", 36);
}

// Dropping the last reference without cancelling never completes.
TEST(IdleAction, AJobDroppedUncancelledNeverCompletes) {
  RecordingCompletion completion;
  Async::IdleAction().Start(completion).reset();
  EXPECT_EQ(completion.Calls(), 0);
}

}  // namespace
