// Tables of deeply nested texts: a shape repeated just within a nesting
// limit, one repeat past it and 100,000 times, each parsed on a thread with
// a small stack; within the limit the text must parse whole, past it the
// parse must stop with 30111 at the first level past the limit. The
// expression's tests and the statement's tests share the table machinery.
#pragma once

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "tests/engine/expr/ExprParseTestSupport.h"

// Holds the parsers' recursion to the nesting limit with room to spare, and
// little more: recursion that escaped the count would overflow it long
// before 100,000 levels. The sanitizers' frames are several times larger.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t SmallStackBytes = 1024 * 1024;
#else
constexpr size_t SmallStackBytes = 256 * 1024;
#endif

// A statement's level of nesting passes through both the statement parser
// and the expression parser, several times the stack of an expression's.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t SmallStatementStackBytes = 4 * 1024 * 1024;
#else
constexpr size_t SmallStatementStackBytes = 1024 * 1024;
#endif

// Runs the actions on up to `threads` threads with stacks of stackBytes,
// each thread taking every few actions in turn; rethrows what one threw.
inline void OnSmallStacks(const std::vector<std::function<void()>>& actions, size_t threads = 4,
                          size_t stackBytes = SmallStackBytes) {
  struct TWorker {
    const std::vector<std::function<void()>>* Actions;
    size_t First;
    size_t Step;
    std::exception_ptr Failure;
    pthread_t Thread;
  };
  std::vector<TWorker> workers;
  size_t step = std::min(threads, actions.size());
  for (size_t first = 0; first < step; ++first) workers.push_back({&actions, first, step, nullptr, {}});
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_attr_init(&attributes), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attributes, stackBytes), 0);
  auto body = [](void* argument) -> void* {
    auto* worker = static_cast<TWorker*>(argument);
    try {
      for (size_t actionNo = worker->First; actionNo < worker->Actions->size(); actionNo += worker->Step)
        (*worker->Actions)[actionNo]();
    } catch (...) {
      worker->Failure = std::current_exception();
    }
    return nullptr;
  };
  for (TWorker& worker : workers) ASSERT_EQ(pthread_create(&worker.Thread, &attributes, body, &worker), 0);
  for (TWorker& worker : workers) pthread_join(worker.Thread, nullptr);
  pthread_attr_destroy(&attributes);
  for (TWorker& worker : workers)
    if (worker.Failure) std::rethrow_exception(worker.Failure);
}

enum TTextKind { tkValue, tkCondition, tkFilter, tkStatement };

// A text nested `Repeats` times: Prefix, Open repeated, Core, Close
// repeated, Suffix. A '#' marks where a level (or a counted operator)
// begins; the marks are not part of the text.
struct TNestingShape {
  const char* Prefix;
  const char* Open;
  const char* Core;
  const char* Close;
  const char* Suffix;
  TTextKind Kind;
};

inline std::string Describe(const TNestingShape& shape) {
  return std::string(shape.Prefix) + "[" + shape.Open + "]" + shape.Core + "[" + shape.Close + "]" + shape.Suffix;
}

struct TNestedText {
  std::string Text;
  int32_t Marks = 0;
  // The column of the mark after `limit` marks; 0 when there is none.
  int32_t ColumnPastLimit = 0;
};

inline TNestedText BuildText(const TNestingShape& shape, int32_t repeats, int32_t limit) {
  TNestedText result;
  auto append = [&](const char* piece) {
    for (const char* character = piece; *character != 0; ++character) {
      if (*character != '#') {
        result.Text += *character;
        continue;
      }
      if (++result.Marks == limit + 1) result.ColumnPastLimit = int32_t(result.Text.size()) + 1;
    }
  };
  append(shape.Prefix);
  for (int32_t repeat = 0; repeat < repeats; ++repeat) append(shape.Open);
  append(shape.Core);
  for (int32_t repeat = 0; repeat < repeats; ++repeat) append(shape.Close);
  append(shape.Suffix);
  return result;
}

// The most repeats whose marks stay within the limit.
inline int32_t RepeatsWithin(const TNestingShape& shape, int32_t limit) {
  int32_t repeats = 0;
  while (BuildText(shape, repeats + 1, limit).Marks <= limit) ++repeats;
  return repeats;
}

struct TParseOutcome {
  TParseError Error;
  bool WholeText = false;
};

inline std::string TooComplexAt(int32_t column) {
  return "Expression is too complex at line 1, column " + std::to_string(column);
}

// The message names exactly that column.
inline bool NamesPosition(const std::string& message, int32_t column) {
  std::string expected = TooComplexAt(column);
  return message.compare(0, expected.size(), expected) == 0 &&
         (message.size() == expected.size() || !std::isdigit(static_cast<unsigned char>(message[expected.size()])));
}

constexpr int32_t HugeRepeats = 100000;

// One parse of a table: a shape repeated, and what came of it.
struct TNestingCase {
  const TNestingShape* Shape;
  int32_t Repeats;
  bool WithinLimit;
  int32_t ColumnPastLimit = 0;
  TParseOutcome Outcome;
};

using TNestingParser = std::function<TParseOutcome(const TNestingShape& shape, const std::string& text)>;

// Just within the limit each text parses whole; one repeat more, and at
// 100,000 repeats, it is refused at the first mark past the limit. The
// parses run on small stacks, on up to `threads` threads.
template <size_t Count>
void ExpectStopsAtLimit(const TNestingShape (&shapes)[Count], int32_t limit, const TNestingParser& parse,
                        size_t threads = 4, size_t stackBytes = SmallStackBytes) {
  std::vector<TNestingCase> cases;
  for (const TNestingShape& shape : shapes) {
    int32_t within = RepeatsWithin(shape, limit);
    ASSERT_GT(within, 0) << Describe(shape);
    cases.push_back({&shape, within, true, 0, {}});
    cases.push_back({&shape, within + 1, false, 0, {}});
    cases.push_back({&shape, HugeRepeats, false, 0, {}});
  }
  std::vector<std::function<void()>> parses;
  for (TNestingCase& nesting : cases)
    parses.push_back([&nesting, limit, &parse] {
      TNestedText text = BuildText(*nesting.Shape, nesting.Repeats, limit);
      nesting.ColumnPastLimit = text.ColumnPastLimit;
      nesting.Outcome = parse(*nesting.Shape, text.Text);
    });
  OnSmallStacks(parses, threads, stackBytes);
  for (const TNestingCase& nesting : cases) {
    SCOPED_TRACE(Describe(*nesting.Shape) + " " + std::to_string(nesting.Repeats) + " repeats");
    const TParseError& error = nesting.Outcome.Error;
    if (nesting.WithinLimit) {
      EXPECT_EQ(error.Code, 0) << error.Message;
      EXPECT_TRUE(nesting.Outcome.WholeText);
      continue;
    }
    EXPECT_EQ(error.Code, 30111) << error.Message;
    EXPECT_TRUE(NamesPosition(error.Message, nesting.ColumnPastLimit))
        << error.Message << ", expected " << TooComplexAt(nesting.ColumnPastLimit);
  }
}
