// Editing long text: what a letter typed at the end of a long paragraph of
// the composer (the Contact Us mail's body) costs to lay out and draw, a
// click in a long one-line field, 64 KiB pasted into either, and the memory
// a hundred letters leave behind.
// - BM_TextTypeAtParagraphEnd/N: a letter typed at the end of a paragraph
//   of N characters of words, and the composer drawn again (the letter taken
//   back untimed).
// - BM_TextTypeAtParagraphEndLaidOut/N: the same letter laid out, not drawn
//   (the caret's place asked for, as the input method asks).
// - BM_TextComposerRedrawn/N: the composer drawn again unchanged, the part
//   of a letter's cost that drawing takes.
// - BM_TextClickInLongField/N: a click in a field of N characters (a tap
//   that puts the caret down, alternately at two places), and the field drawn
//   again.
// - BM_TextPaste64KiB{IntoComposer,IntoField}: 64 KiB of words pasted into an
//   empty composer or field, and drawn.
// - BM_TextMemoryAfter100Letters: the heap in use after 100 letters typed (and
//   drawn) at the end of a paragraph of 6 000 characters, beyond what it held
//   before them (counter growth_MiB).
// Uses only what every version of the views offers (windows, keys, typed
// text, touches, the clipboard), so the same file measures an older build.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>

#include "platform/ui/clipboard.h"
#include "platform/ui/key.h"
#include "platform/ui/screen.h"
#include "platform/ui/text_field.h"
#include "platform/ui/text_view.h"
#include "platform/ui/touch.h"
#include "platform/ui/window.h"

namespace {

// Words of a mail, as long as asked for.
std::string words(size_t characters) {
  static const char* const kWords[] = {"the",   "curves", "panel", "is",    "lovely,", "and",     "I",
                                       "would", "like",   "one",   "more",  "preset",  "for",     "warm",
                                       "light", "after",  "sunset", "please.", "Thank", "you", "kindly"};
  std::string text;
  for (size_t i = 0; text.size() < characters; ++i) {
    if (!text.empty()) text += ' ';
    text += kWords[i % (sizeof kWords / sizeof *kWords)];
  }
  text.resize(characters);
  return text;
}

struct Screen {
  ui::ScopedScreenOverride screen{ui::ScreenProfile{}};
  std::shared_ptr<ui::Window> window = [] {
    auto w = std::make_shared<ui::Window>();
    w->makeKeyAndVisible();
    return w;
  }();
};

// The composer's body as the mail screen lays it out.
struct Composer : Screen {
  std::shared_ptr<ui::TextView> view = std::make_shared<ui::TextView>(gfx::makeRect(10, 80, 355, 300));
  explicit Composer(const std::string& text) {
    window->addSubview(view);
    view->setText(text);
    view->becomeFirstResponder();
    view->displayIfNeeded();
  }
};

struct Field : Screen {
  std::shared_ptr<ui::TextField> field = std::make_shared<ui::TextField>(gfx::makeRect(20, 40, 300, 30));
  explicit Field(const std::string& text) {
    window->addSubview(field);
    field->setText(text);
    field->becomeFirstResponder();
    field->displayIfNeeded();
  }
};

size_t heapInUse() { return mallinfo2().uordblks; }

void BM_TextTypeAtParagraphEnd(benchmark::State& state) {
  Composer composer(words(size_t(state.range(0))));
  for (auto _ : state) {
    composer.window->handleText("a");
    composer.view->displayIfNeeded();
    state.PauseTiming();
    composer.window->handleKey(ui::Key::Backspace);
    composer.view->displayIfNeeded();
    state.ResumeTiming();
  }
  state.counters["characters"] = double(state.range(0));
}
BENCHMARK(BM_TextTypeAtParagraphEnd)->Arg(1500)->Arg(6000)->Arg(24000)->Unit(benchmark::kMillisecond);

// The same letter laid out alone: the caret's place asked for (as the input
// method asks), nothing drawn.
void BM_TextTypeAtParagraphEndLaidOut(benchmark::State& state) {
  Composer composer(words(size_t(state.range(0))));
  for (auto _ : state) {
    composer.window->handleText("a");
    benchmark::DoNotOptimize(composer.window->textInputRect());
    state.PauseTiming();
    composer.window->handleKey(ui::Key::Backspace);
    benchmark::DoNotOptimize(composer.window->textInputRect());
    state.ResumeTiming();
  }
}
BENCHMARK(BM_TextTypeAtParagraphEndLaidOut)->Arg(1500)->Arg(6000)->Arg(24000)->Unit(benchmark::kMillisecond);

// The same composer drawn again with nothing changed: what of a letter's
// cost is the drawing of the lines shown.
void BM_TextComposerRedrawn(benchmark::State& state) {
  Composer composer(words(size_t(state.range(0))));
  for (auto _ : state) {
    composer.view->setNeedsDisplay();
    composer.view->displayIfNeeded();
  }
}
BENCHMARK(BM_TextComposerRedrawn)->Arg(6000)->Unit(benchmark::kMillisecond);

void BM_TextClickInLongField(benchmark::State& state) {
  Field field(words(size_t(state.range(0))));
  const gfx::Point places[] = {{60, 55}, {250, 55}};
  size_t turn = 0;
  for (auto _ : state) {
    const gfx::Point at = places[turn++ % 2];
    field.window->handleTouch(0, ui::TouchPhase::Began, at);
    field.window->handleTouch(0, ui::TouchPhase::Ended, at);
    field.field->displayIfNeeded();
  }
  state.counters["characters"] = double(state.range(0));
}
BENCHMARK(BM_TextClickInLongField)->Arg(24000)->Unit(benchmark::kMillisecond);

template <class Editor>
void paste64KiB(benchmark::State& state) {
  const std::string pasted = words(64 * 1024);
  for (auto _ : state) {
    state.PauseTiming();
    auto editor = std::make_unique<Editor>("");
    ui::clipboard().setText(pasted);
    state.ResumeTiming();
    editor->window->handleKey(ui::Key::Paste);
    editor->window->layoutAndDisplayIfNeeded();
    state.PauseTiming();
    editor.reset();
    state.ResumeTiming();
  }
}

void BM_TextPaste64KiBIntoComposer(benchmark::State& state) { paste64KiB<Composer>(state); }
BENCHMARK(BM_TextPaste64KiBIntoComposer)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TextPaste64KiBIntoField(benchmark::State& state) { paste64KiB<Field>(state); }
BENCHMARK(BM_TextPaste64KiBIntoField)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TextMemoryAfter100Letters(benchmark::State& state) {
  double growth = 0;
  for (auto _ : state) {
    Composer composer(words(6000));
    malloc_trim(0);
    const size_t before = heapInUse();
    for (int letter = 0; letter < 100; ++letter) {
      composer.window->handleText("a");
      composer.view->displayIfNeeded();
    }
    growth = (double(heapInUse()) - double(before)) / double(1 << 20);
  }
  state.counters["growth_MiB"] = growth;
}
BENCHMARK(BM_TextMemoryAfter100Letters)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
