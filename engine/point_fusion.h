#pragma once
// Point steps of a chain run as one program. Consecutive steps whose
// programs read their input only at the output pixel (PXFilter::pointStep)
// are drawn in one full-size pass by a program made from theirs: each
// step's program becomes a function of the colour the step before it left,
// rounded to the 8-bit level a pass of its own would have written, so the
// result is the step-by-step render's within a level, for one pass in place
// of one per step.
//
// The generated program is named "fused+<program>+<program>...": the
// fusion hands the shader manager the maker of its text
// (fusedPointProgramSource, from the bundle's programs of those names), so a
// name only ever selects bundle programs. While each step sets its uniforms
// the fusion hands the pass the step's names (engine/uniform_names.h).

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/filter.h"

class PXImageWrapper;
class PXRenderTarget;
class PXTexture;

inline constexpr std::string_view PXFusedPointProgramPrefix = "fused+";

// The text of "fused+a+b...fsh" from "a.fsh", "b.fsh"... read by `load`;
// nullopt, with one log line, for a name not of that form or a program that
// is not a point program (reads its input elsewhere than at its own pixel,
// discards, or declares other varyings).
std::optional<std::string> fusedPointProgramSource(
    std::string_view fileName, std::optional<std::string> (*load)(std::string_view fileName));

// Hands fusedPointProgramSource to the shader manager for the "fused+"
// names; once is enough, more is harmless. A run does it before it asks for
// its program.
void PXRegisterFusedPointPrograms();

// A run of point steps that one fused pass draws: steps [first, end), each
// one's point step (a neutral one has no program), at least two of them
// changing the image, and the texture the first one reads.
struct PXPointRun {
  size_t first = 0;
  size_t end = 0;
  std::vector<PXPointStep> steps;
  std::shared_ptr<PXTexture> input;
};

// The run that starts at steps[first] on `image` (made a texture), or
// nullopt when steps[first] is to run on its own: it is not a point step,
// fewer than two steps from it change anything, or fusion is off.
std::optional<PXPointRun> pointRunFrom(std::span<const std::shared_ptr<PXFilter>> steps, size_t first,
                                       PXImageWrapper& image);
// The point steps from steps[first] to the end of the list as one run
// (at least one of them changing the image), or nullopt when a step among
// them is not a point step, needs its own input measured, or fusion is off.
std::optional<PXPointRun> pointTailFrom(std::span<const std::shared_ptr<PXFilter>> steps, size_t first,
                                        PXImageWrapper& image);
// Draws the run (fused, or a lone step's own program) band by band into a
// small target and reads each band back into `out` (the input's width x
// height x 4 bytes, RGBA, first row first), so no target of the whole
// picture is made: the bytes a pass over the whole picture reads back.
// False when a program or the band cannot be had.
bool drawPointRunInBands(const PXPointRun& run, uint8_t* out);
// The byte levels 0 to 255 drawn through the step's own program: texel i
// of `out` (256 x 4 bytes, RGBA) holds what it makes of the grey (i, i, i)
// at full alpha, so for a step that maps each channel by its own level
// alone its R, G and B are the channels' tables, the very bytes of its pass
// over any picture. False for a neutral step, or when the program or a
// target cannot be had.
bool drawPointStepLevels(const PXPointStep& step, uint8_t* out);
// Draws the run as one program into `image`; false, with the image as it
// was, when the program or its target cannot be had (the steps then run one
// by one).
bool drawPointRun(const PXPointRun& run, PXImageWrapper& image);
// One point step of a run on its own program over `input` (a small image
// beside the run: the steps are per pixel): a new target of its size, or
// nullptr for a neutral step or a pass that cannot run.
std::shared_ptr<PXRenderTarget> drawPointStep(const PXPointStep& step, const PXTexture& input);

// Runs steps[first], and the point steps right after it, on `image`. When
// steps[first] starts a run (pointRunFrom), the run is drawn as one
// program, or worked on the CPU on a picture large enough for it
// (engine/point_steps_on_cpu.h; the image is then left a buffer); otherwise steps[first] alone runs (processGuarded). Returns the
// index after the last step it ran.
size_t runPointStepsFrom(std::span<const std::shared_ptr<PXFilter>> steps, size_t first, PXImageWrapper& image);

// On by default; off, chains run every step on its own (tests and benchmarks
// compare the two).
void PXSetPointStepFusion(bool on);
bool PXPointStepFusion();
// How many fused passes this process has drawn (tests see that a run fused).
size_t PXFusedPointPassCount();
