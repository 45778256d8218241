#include "host/frontends/window/window_layout.h"

#include <gtest/gtest.h>

namespace host {
namespace {

TEST(WindowLayout, ModesAreShownAtFourByThree) {
    struct Case {
        int w, h;
        Extent expected;
    } cases[] = {
        {320, 200, {320, 240}}, {640, 200, {640, 480}}, {640, 350, {640, 480}}, {720, 348, {720, 540}},
        {360, 480, {640, 480}}, {640, 480, {640, 480}}, {1024, 768, {1024, 768}}, {720, 400, {720, 540}},
    };
    for (const Case& c : cases) EXPECT_EQ(aspect_size(c.w, c.h, 4, 3), c.expected) << c.w << "x" << c.h;
    EXPECT_EQ(aspect_size(0, 200, 4, 3), Extent{});
    EXPECT_EQ(aspect_size(320, 200, 0, 0), (Extent{320, 200}));  // no aspect given: square pixels
}

TEST(WindowLayout, WholeMultiplesWhereTheyFitElseShrinkKeepingShape) {
    // 320x240 in 1000x800: three times (960x720), centred.
    EXPECT_EQ(fit({320, 240}, {1000, 800}), (Placement{20, 40, 960, 720}));
    // Exactly fitting.
    EXPECT_EQ(fit({640, 480}, {640, 480}), (Placement{0, 0, 640, 480}));
    // Wide window: pillarbox.
    EXPECT_EQ(fit({640, 480}, {1920, 480}), (Placement{640, 0, 640, 480}));
    // Smaller than one time: largest 4:3 rectangle, letterboxed.
    EXPECT_EQ(fit({1280, 960}, {800, 800}), (Placement{0, 100, 800, 600}));
    EXPECT_EQ(fit({1280, 960}, {800, 300}), (Placement{200, 0, 400, 300}));
    EXPECT_EQ(fit({640, 480}, {0, 0}), Placement{});
}

TEST(WindowLayout, WindowSizeFromScaleOrDesktop) {
    int reduced = -1;
    EXPECT_EQ(window_size({320, 240}, 2, {1920, 1080}, &reduced), (Extent{640, 480}));
    EXPECT_EQ(reduced, 0);
    EXPECT_EQ(window_size({320, 240}, 0, {1920, 1080}), (Extent{1280, 960}));
    EXPECT_EQ(window_size({1280, 960}, 0, {1024, 768}), (Extent{1280, 960}));  // never below once
    // A scale the desktop cannot hold: the largest that fits it whole.
    EXPECT_EQ(window_size({320, 240}, 5, {1024, 768}, &reduced), (Extent{960, 720}));
    EXPECT_EQ(reduced, 3);
    EXPECT_EQ(window_size({1280, 960}, 2, {1024, 768}, &reduced), (Extent{1280, 960}));
    EXPECT_EQ(reduced, 1);
}

TEST(WindowLayout, AWindowSizedByHandIsFilledKeepingShape) {
    EXPECT_EQ(fill({640, 480}, {1000, 700}), (Placement{33, 0, 933, 700}));
    EXPECT_EQ(fill({640, 480}, {800, 800}), (Placement{0, 100, 800, 600}));
    EXPECT_EQ(fill({320, 240}, {640, 480}), (Placement{0, 0, 640, 480}));
    EXPECT_EQ(fill({640, 480}, {0, 10}), Placement{});
}

TEST(WindowLayout, ANewSizeKeepsTheCentreInsideTheDesktop) {
    const Rect desktop{0, 0, 1024, 768};
    // 720x540 centred on the desktop becomes 640x480 on the same centre.
    EXPECT_EQ(keep_centre({152, 114, 720, 540}, {640, 480}, desktop), (Rect{192, 144, 640, 480}));
    // Growing near a corner: moved back inside, not shrunk.
    EXPECT_EQ(keep_centre({900, 700, 100, 50}, {400, 300}, desktop), (Rect{624, 468, 400, 300}));
    EXPECT_EQ(keep_centre({0, 0, 100, 50}, {400, 300}, desktop), (Rect{0, 0, 400, 300}));
    // Larger than the desktop: its top-left corner stays on it.
    EXPECT_EQ(keep_centre({100, 100, 200, 200}, {1280, 960}, desktop), (Rect{0, 0, 1280, 960}));
    // A desktop that does not start at 0 (a second monitor).
    EXPECT_EQ(keep_centre({1100, 10, 100, 100}, {200, 200}, {1024, 0, 800, 600}), (Rect{1050, 0, 200, 200}));
}

}  // namespace
}  // namespace host
