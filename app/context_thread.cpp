/*
 * Runs the context builder on a pthread, which lets the stack size be set, and waits for it. The
 * Job on the caller's stack carries the result back, which is valid because the join comes before
 * the function returns.
 */
#include "app/context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstring>

#include "base/fault.h"

namespace talmo {
namespace {

struct Job {
  const ContextBuilder* builder;
  std::optional<Context> context;
  bool faulted = false;
};

void* build(void* data) {
  auto* job = static_cast<Job*>(data);
  name_current_thread("context-create");
  try {
    auto context = (*job->builder)();
    if (!context) fault(context.error().message);
    job->context = std::move(*context);
  } catch (const FaultUnwind&) {
    // An exception must not leave a thread's start routine, so the fault is recorded here and
    // turned into nullopt after the join.
    job->faulted = true;
  }
  return nullptr;
}

}  // namespace

std::optional<Context> build_context_on_thread(const ContextBuilder& builder) {
  Job job{&builder, std::nullopt};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, build, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0)
    fault(std::string("unable to create thread with 8MiB stack: ") + std::strerror(error));
  pthread_join(thread, nullptr);
  if (job.faulted) {
    std::fputs("error: the generated context failed during creation\n", stderr);
    return std::nullopt;
  }
  return std::move(job.context);
}

}  // namespace talmo
