/*
 * Draws the two character loops with cairo, one picture per index, and writes them as movies
 * through MovieEncoder. poseAt turns a picture index into a Pose of breath, nod, tilt, eye opening
 * and mouth opening, built from sines whose cycles fit whole into the loop, so the picture after
 * the last one equals the first. drawCharacterFrame paints the background, then the back hair
 * under the head transform, the body outside it, then the face and front hair under the head
 * transform again, and copies the surface into a MovieFrame. writeCharacterMovie draws every index
 * in order, feeds each picture to the encoder, and finishes it.
 */
#include "movie/character/CharacterMovies.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "movie/MovieEncoder.h"

namespace mirelva::movie {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kIdleFrames = 96;     // 4 s: one breath, one blink
constexpr int kTalkingFrames = 72;  // 3 s: one breath, fourteen syllables, one blink
// Quantiser of the encoded movies: small files with clean edges.
constexpr int kQuality = 4;

// Channels run from 0 to 1, the range cairo's source calls take.
struct Colour {
    double r, g, b;
};
constexpr Colour kSkyTop{0.74, 0.84, 0.93};
constexpr Colour kSkyBottom{0.94, 0.96, 0.98};
constexpr Colour kHair{0.27, 0.18, 0.16};
constexpr Colour kHairShine{0.52, 0.37, 0.31};
constexpr Colour kSkin{0.99, 0.89, 0.83};
constexpr Colour kSkinShade{0.93, 0.76, 0.69};
constexpr Colour kBlouse{0.97, 0.97, 0.99};
constexpr Colour kCollar{0.17, 0.24, 0.45};
constexpr Colour kRibbon{0.85, 0.21, 0.29};
constexpr Colour kIrisDark{0.33, 0.20, 0.48};
constexpr Colour kIrisLight{0.78, 0.61, 0.88};
constexpr Colour kLash{0.17, 0.11, 0.11};
constexpr Colour kMouth{0.55, 0.17, 0.23};
constexpr Colour kTongue{0.89, 0.48, 0.53};
constexpr Colour kClip{0.98, 0.80, 0.27};

// cairo_fill consumes the current path, so each shape must be built again before its next fill or
// stroke.
void fill(cairo_t* cr, Colour c, double alpha = 1) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha);
    cairo_fill(cr);
}

// Round caps and joins soften line ends such as lashes, brows and the closed eye; the width is in
// user units, so the head transform scales and rotates it too.
void stroke(cairo_t* cr, Colour c, double width) {
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// Only the path is built under the scale. save/restore keeps the scale from reaching the line
// width or later shapes, and the new sub-path stops a line from joining the previous current point
// to the arc's start.
void ellipse(cairo_t* cr, double x, double y, double rx, double ry) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_scale(cr, rx, ry);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
    cairo_restore(cr);
}

// How far the eyes are open at `t` seconds: a blink of 0.25 s starting at `blinkAt`.
double eyeOpening(double t, double blinkAt) {
    // phase runs from 0 to 1 across the blink. For example, with blinkAt 1.2 and t 1.325, phase is
    // 0.5 and |cos(π/2)| is 0, so the eyes are shut mid-blink. At both ends |cos| is 1, so the
    // blink joins the open state without a jump.
    const double phase = (t - blinkAt) / 0.25;
    if (phase <= 0 || phase >= 1)
        return 1;
    return std::abs(std::cos(phase * kPi));
}

// All the motion of one picture, read by drawBody, drawFace and the head transform in
// drawCharacterFrame.
struct Pose {
    double breath = 0;  // -1..1: the chest rises with it
    double nod = 0;     // pixels the head moves down
    double tilt = 0;    // radians
    double eyes = 1;    // 0 closed .. 1 open
    double mouth = 0;   // 0 closed .. 1 wide open
    bool talking = false;
};

Pose poseAt(CharacterLoop loop, int index) {
    const int frames = characterFrameCount(loop);
    // This folds any index into 0..frames-1, negatives included. For example, index -1 with 96
    // frames gives (-1 + 96) % 96 = 95.
    const int i = ((index % frames) + frames) % frames;
    const double loopSeconds = double(frames) / kCharacterFramesPerSecond;
    const double t = double(i) / kCharacterFramesPerSecond;
    const double phase = t / loopSeconds;  // 0..1 over the loop
    Pose pose;
    // Breath and tilt make one full cycle per loop, and the tilt is shifted 0.6 rad, so both end
    // where they began.
    pose.breath = std::sin(2 * kPi * phase);
    pose.tilt = 0.025 * std::sin(2 * kPi * phase + 0.6);
    if (loop == CharacterLoop::kIdle) {
        // The idle blink spans 1.2 to 1.45 s and the talking one 1.9 to 2.15 s. Both lie inside
        // their loops of 4 s and 3 s, so each loop has exactly one blink and no blink is cut at
        // the seam.
        pose.eyes = eyeOpening(t, 1.2);
        pose.nod = 1.5 * std::sin(2 * kPi * phase);
    } else {
        pose.talking = true;
        pose.eyes = eyeOpening(t, 1.9);
        // The talking nod makes four whole cycles per loop, faster than the idle nod's one.
        pose.nod = 2.0 * std::sin(2 * kPi * 4 * phase);
        // Syllables: the mouth opens fourteen times a loop, some wider than others.
        const double syllable = std::abs(std::sin(kPi * 14 * phase));
        // stress runs from 0.2 to 1.0 in three whole cycles, so mouth stays within 0..1. A
        // syllable peak, for example at phase 1/28, opens the mouth as far as stress allows at
        // that moment.
        const double stress = 0.6 + 0.4 * std::sin(2 * kPi * 3 * phase + 0.7);
        pose.mouth = syllable * stress;
    }
    return pose;
}

void drawBackground(cairo_t* cr) {
    // A plain vertical gradient at the sides: the view widens the picture by repeating its edge
    // columns, which then continue it without a seam.
    cairo_pattern_t* sky = cairo_pattern_create_linear(0, 0, 0, kCharacterHeight);
    // The gradient spans the full height 0..kCharacterHeight, so the top and bottom rows get
    // exactly the two sky colours.
    cairo_pattern_add_color_stop_rgb(sky, 0, kSkyTop.r, kSkyTop.g, kSkyTop.b);
    cairo_pattern_add_color_stop_rgb(sky, 1, kSkyBottom.r, kSkyBottom.g, kSkyBottom.b);
    cairo_set_source(cr, sky);
    cairo_paint(cr);
    cairo_pattern_destroy(sky);
    // Soft light behind the character, well inside the picture.
    const double spots[][3] = {{200, 90, 70}, {450, 70, 55}, {500, 220, 80}, {150, 250, 60}};
    for (const auto& spot : spots) {
        cairo_pattern_t* light =
            cairo_pattern_create_radial(spot[0], spot[1], 0, spot[0], spot[1], spot[2]);
        cairo_pattern_add_color_stop_rgba(light, 0, 1, 1, 1, 0.45);
        cairo_pattern_add_color_stop_rgba(light, 1, 1, 1, 1, 0);
        cairo_set_source(cr, light);
        cairo_paint(cr);
        cairo_pattern_destroy(light);
    }
}

// The body is drawn outside the head transform, so it rises and widens with breath but neither
// nods nor tilts.
void drawBody(cairo_t* cr, const Pose& pose) {
    const double cx = kCharacterWidth / 2.0;
    const double rise = -2.5 * pose.breath;
    const double top = 268 + rise;
    const double widen = 1.5 * pose.breath;
    // Blouse: shoulders falling away to the picture's bottom.
    cairo_move_to(cr, cx - 175 - widen, kCharacterHeight + 2);
    cairo_curve_to(cr, cx - 165 - widen, top + 30, cx - 120, top, cx - 40, top - 6);
    cairo_line_to(cr, cx + 40, top - 6);
    cairo_curve_to(cr, cx + 120, top, cx + 165 + widen, top + 30, cx + 175 + widen,
                   kCharacterHeight + 2);
    cairo_close_path(cr);
    fill(cr, kBlouse);
    // Sailor collar: two flaps meeting below the neck.
    for (int side : {-1, 1}) {
        cairo_move_to(cr, cx + side * 34, top - 6);
        cairo_curve_to(cr, cx + side * 95, top - 2, cx + side * 135, top + 14, cx + side * 150,
                       top + 40);
        cairo_line_to(cr, cx + side * 58, top + 62);
        cairo_line_to(cr, cx, top + 52);
        cairo_close_path(cr);
        fill(cr, kCollar);
        cairo_move_to(cr, cx + side * 138, top + 36);
        cairo_line_to(cr, cx + side * 58, top + 55);
        stroke(cr, kBlouse, 2.5);
    }
    // Ribbon.
    for (int side : {-1, 1}) {
        cairo_move_to(cr, cx, top + 50);
        cairo_curve_to(cr, cx + side * 16, top + 34, cx + side * 34, top + 40, cx + side * 30,
                       top + 56);
        cairo_curve_to(cr, cx + side * 28, top + 66, cx + side * 14, top + 62, cx, top + 54);
        fill(cr, kRibbon);
        cairo_move_to(cr, cx + side * 3, top + 56);
        cairo_line_to(cr, cx + side * 20, top + 88);
        cairo_line_to(cr, cx + side * 8, top + 86);
        cairo_close_path(cr);
        fill(cr, kRibbon);
    }
    // This knot is darker than kRibbon and is drawn last, so it covers where the two loops and
    // tails meet.
    ellipse(cr, cx, top + 53, 7, 6);
    fill(cr, {0.70, 0.13, 0.21});
}

// This shape reaches down to y 330, below the blouse top near 268. drawCharacterFrame draws it
// before the body, so the blouse covers its lower part.
void drawHairBack(cairo_t* cr) {
    const double cx = kCharacterWidth / 2.0;
    cairo_move_to(cr, cx - 112, 150);
    cairo_curve_to(cr, cx - 122, 40, cx - 60, 30, cx, 30);
    cairo_curve_to(cr, cx + 60, 30, cx + 122, 40, cx + 112, 150);
    cairo_curve_to(cr, cx + 118, 230, cx + 136, 290, cx + 128, 330);
    cairo_line_to(cr, cx - 128, 330);
    cairo_curve_to(cr, cx - 136, 290, cx - 118, 230, cx - 112, 150);
    cairo_close_path(cr);
    fill(cr, kHair);
}

void drawEye(cairo_t* cr, double x, double y, int side, double opening) {
    // Below 0.2 the eye is drawn as a lash curve instead of a near-flat ellipse.
    if (opening < 0.2) {
        // Closed: a soft curve with lashes at the outer end.
        cairo_move_to(cr, x - 20, y + 2);
        cairo_curve_to(cr, x - 8, y + 10, x + 8, y + 10, x + 20, y + 2);
        stroke(cr, kLash, 3.5);
        return;
    }
    const double ry = 23 * opening;
    // The centre moves down by half the height lost, so the lid falls faster than the lower edge
    // rises. For example, opening 0.5 gives ry 11.5 and centre y+5.75, so the top moves from y-23
    // to y-5.75 and the bottom from y+23 to y+17.25.
    const double centre = y + 23 * (1 - opening) * 0.5;
    cairo_save(cr);
    ellipse(cr, x, centre, 19, ry);
    // The eye white stays as the clip, so the iris, pupil and lights are cut to the visible
    // opening. The restore at the end of this block removes the clip.
    cairo_clip_preserve(cr);
    fill(cr, {1, 1, 1});
    // Iris, dark above and light below, then the pupil and two lights.
    cairo_pattern_t* iris = cairo_pattern_create_linear(0, y - 18, 0, y + 20);
    cairo_pattern_add_color_stop_rgb(iris, 0, kIrisDark.r, kIrisDark.g, kIrisDark.b);
    cairo_pattern_add_color_stop_rgb(iris, 1, kIrisLight.r, kIrisLight.g, kIrisLight.b);
    // The iris and pupil sit 1.5 px toward the outer side of each eye. The two lights use fixed
    // offsets, so they fall on the same side in both eyes.
    ellipse(cr, x + side * 1.5, y + 3, 14, 18);
    cairo_set_source(cr, iris);
    cairo_fill(cr);
    cairo_pattern_destroy(iris);
    ellipse(cr, x + side * 1.5, y + 4, 6, 9);
    fill(cr, {0.16, 0.08, 0.22});
    ellipse(cr, x - 5, y - 6, 5, 5.5);
    fill(cr, {1, 1, 1});
    ellipse(cr, x + 5, y + 10, 2.5, 2.5);
    fill(cr, {1, 1, 1}, 0.9);
    cairo_restore(cr);
    // Upper lid and lashes.
    const double lid = centre - ry;
    cairo_move_to(cr, x - side * 21, centre - ry * 0.15);
    cairo_curve_to(cr, x - side * 16, lid - 2, x + side * 10, lid - 3, x + side * 21,
                   centre - ry * 0.35);
    cairo_line_to(cr, x + side * 26, centre - ry * 0.55);
    stroke(cr, kLash, 4);
}

void drawFace(cairo_t* cr, const Pose& pose) {
    const double cx = kCharacterWidth / 2.0;
    // cy is the head's centre in unrotated picture coordinates; the head transform moves and turns
    // everything drawn here.
    const double cy = 150;
    // Neck with the chin's shadow.
    cairo_rectangle(cr, cx - 21, cy + 70, 42, 60);
    fill(cr, kSkin);
    ellipse(cr, cx, cy + 88, 24, 10);
    fill(cr, kSkinShade, 0.8);
    // Face: round above, narrowing to the chin.
    cairo_move_to(cr, cx - 86, cy - 20);
    cairo_curve_to(cr, cx - 88, cy - 110, cx + 88, cy - 110, cx + 86, cy - 20);
    cairo_curve_to(cr, cx + 84, cy + 40, cx + 40, cy + 92, cx, cy + 96);
    cairo_curve_to(cr, cx - 40, cy + 92, cx - 84, cy + 40, cx - 86, cy - 20);
    cairo_close_path(cr);
    fill(cr, kSkin);
    // Cheeks.
    for (int side : {-1, 1}) {
        cairo_pattern_t* blush =
            cairo_pattern_create_radial(cx + side * 50, cy + 40, 0, cx + side * 50, cy + 40, 20);
        cairo_pattern_add_color_stop_rgba(blush, 0, 1.0, 0.55, 0.60, 0.45);
        cairo_pattern_add_color_stop_rgba(blush, 1, 1.0, 0.55, 0.60, 0);
        cairo_set_source(cr, blush);
        cairo_paint(cr);
        cairo_pattern_destroy(blush);
    }
    for (int side : {-1, 1}) {
        drawEye(cr, cx + side * 38, cy + 8, side, pose.eyes);
        // Brows, a little higher while talking.
        const double lift = pose.talking ? 2 + 2 * pose.mouth : 0;
        cairo_move_to(cr, cx + side * 22, cy - 28 - lift);
        cairo_curve_to(cr, cx + side * 32, cy - 35 - lift, cx + side * 46, cy - 35 - lift,
                       cx + side * 56, cy - 29 - lift);
        stroke(cr, {0.36, 0.24, 0.21}, 2.5);
    }
    // Nose.
    cairo_move_to(cr, cx + 1, cy + 38);
    cairo_line_to(cr, cx + 3, cy + 42);
    stroke(cr, kSkinShade, 2.5);
    // Mouth: a small smile at rest, opening with each syllable.
    const double my = cy + 62;
    // The idle loop never sets mouth, so it always shows this smile. Talking loops switch to the
    // open mouth once mouth reaches 0.08.
    if (pose.mouth < 0.08) {
        cairo_move_to(cr, cx - 10, my);
        cairo_curve_to(cr, cx - 4, my + 5, cx + 4, my + 5, cx + 10, my);
        stroke(cr, kMouth, 2.5);
    } else {
        // For example, mouth 1 gives half 14 and depth 18, and mouth 0.1 gives half 9.5 and depth
        // 4.5.
        const double half = 9 + 5 * pose.mouth;
        const double depth = 3 + 15 * pose.mouth;
        cairo_move_to(cr, cx - half, my);
        cairo_curve_to(cr, cx - half / 2, my - 2, cx + half / 2, my - 2, cx + half, my);
        cairo_curve_to(cr, cx + half * 0.8, my + depth, cx - half * 0.8, my + depth, cx - half, my);
        cairo_close_path(cr);
        cairo_save(cr);
        // The clip keeps the tongue ellipse, centred on the lower edge, inside the mouth outline;
        // the restore after it removes the clip.
        cairo_clip_preserve(cr);
        fill(cr, kMouth);
        ellipse(cr, cx, my + depth, half * 0.7, depth * 0.45);
        fill(cr, kTongue);
        cairo_restore(cr);
    }
}

void drawHairFront(cairo_t* cr) {
    const double cx = kCharacterWidth / 2.0;
    const double cy = 150;
    // Bangs: a crown with pointed strands over the forehead.
    cairo_move_to(cr, cx - 96, cy - 6);
    cairo_curve_to(cr, cx - 104, cy - 96, cx - 40, cy - 122, cx, cy - 120);
    cairo_curve_to(cr, cx + 40, cy - 122, cx + 104, cy - 96, cx + 96, cy - 6);
    const double tips[][2] = {{72, -30},  {58, -58},  {40, -18},  {20, -52}, {4, -24},
                              {-14, -56}, {-34, -20}, {-52, -54}, {-70, -28}};
    // The strands run right to left. Each tip is reached through a valley at height cy-62, halfway
    // in x between the previous tip and this one. For example, the first valley is at cx+84
    // (between 96 and 72), then the tip is at (cx+72, cy-30).
    double previous = 96;
    for (const auto& tip : tips) {
        const double between = (previous + tip[0]) / 2;
        cairo_line_to(cr, cx + between, cy - 62);
        cairo_line_to(cr, cx + tip[0], cy + tip[1]);
        previous = tip[0];
    }
    // The last valley is at cx-84, and closing the path returns to the crown's start at cx-96.
    cairo_line_to(cr, cx - 84, cy - 62);
    cairo_close_path(cr);
    fill(cr, kHair);
    // Locks beside the face, down past the chin.
    for (int side : {-1, 1}) {
        cairo_move_to(cr, cx + side * 80, cy - 70);
        cairo_curve_to(cr, cx + side * 102, cy - 10, cx + side * 100, cy + 80, cx + side * 84,
                       cy + 128);
        cairo_curve_to(cr, cx + side * 80, cy + 90, cx + side * 76, cy + 20, cx + side * 70,
                       cy - 40);
        cairo_close_path(cr);
        fill(cr, kHair);
    }
    // The shine on the crown.
    cairo_save(cr);
    cairo_translate(cr, cx, cy - 78);
    cairo_scale(cr, 70, 22);
    // In cairo's y-down space, angles 1.08π to 1.92π cover the upper arc. The stroke comes after
    // the restore, so the 6 px width is not squashed by the 70:22 scale.
    cairo_arc(cr, 0, 0, 1, kPi * 1.08, kPi * 1.92);
    cairo_restore(cr);
    cairo_set_source_rgba(cr, kHairShine.r, kHairShine.g, kHairShine.b, 0.9);
    cairo_set_line_width(cr, 6);
    cairo_stroke(cr);
    // A star-shaped clip.
    cairo_save(cr);
    cairo_translate(cr, cx + 66, cy - 74);
    // The ten points alternate between an outer radius of 13 and an inner radius of 5.5, 36°
    // apart, starting straight up. With no current point, the first line_to acts as a move_to.
    for (int point = 0; point < 10; ++point) {
        const double radius = point % 2 ? 5.5 : 13;
        const double angle = -kPi / 2 + point * kPi / 5;
        cairo_line_to(cr, radius * std::cos(angle), radius * std::sin(angle));
    }
    cairo_close_path(cr);
    cairo_restore(cr);
    fill(cr, kClip);
}

}  // namespace

int characterFrameCount(CharacterLoop loop) {
    return loop == CharacterLoop::kIdle ? kIdleFrames : kTalkingFrames;
}

void drawCharacterFrame(CharacterLoop loop, int index, MovieFrame& frame) {
    // A fresh surface is made for each picture and destroyed at the end, so nothing carries over
    // between calls.
    const Pose pose = poseAt(loop, index);
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, kCharacterWidth, kCharacterHeight);
    cairo_t* cr = cairo_create(surface);
    drawBackground(cr);
    // The head breathes with the chest and nods and tilts around the neck; the body lies
    // between the hair behind it and the face.
    const auto enterHead = [&] {
        cairo_save(cr);
        cairo_translate(cr, kCharacterWidth / 2.0, 260 - 2.5 * pose.breath + pose.nod);
        cairo_rotate(cr, pose.tilt);
        cairo_translate(cr, -kCharacterWidth / 2.0, -260);
    };
    // The order matters: back hair, then the body over it, then the face and front hair over the
    // body.
    enterHead();
    drawHairBack(cr);
    cairo_restore(cr);
    drawBody(cr, pose);
    enterHead();
    drawFace(cr, pose);
    drawHairFront(cr);
    cairo_restore(cr);
    cairo_destroy(cr);

    // The flush makes cairo finish drawing before the bytes are read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    frame.width = kCharacterWidth;
    frame.height = kCharacterHeight;
    // resize keeps any earlier contents, but the loop below overwrites every pixel.
    frame.pixels.resize(std::size_t(kCharacterWidth) * kCharacterHeight);
    for (int y = 0; y < kCharacterHeight; ++y) {
        // Rows are reached through the stride, which may exceed width × 4 bytes.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::size_t(y) * stride);
        // RGB24 leaves the top byte unused, so OR-ing in 0xff000000 marks every pixel opaque, with
        // red in bits 16 to 23.
        std::transform(row, row + kCharacterWidth, frame.pixels.begin() + y * kCharacterWidth,
                       [](std::uint32_t pixel) { return pixel | 0xff000000u; });
    }
    cairo_surface_destroy(surface);
}

bool writeCharacterMovie(CharacterLoop loop, const std::string& path, std::string* why) {
    // why is passed to create, so a failed create returns false with whatever create left there.
    std::unique_ptr<MovieEncoder> encoder = MovieEncoder::create(
        path, kCharacterWidth, kCharacterHeight, kCharacterFramesPerSecond, kQuality, why);
    if (!encoder)
        return false;
    MovieFrame frame;
    // One MovieFrame is reused for every picture. Indices run 0..count-1, so the loop's seam is
    // not written twice.
    for (int i = 0; i < characterFrameCount(loop); ++i) {
        drawCharacterFrame(loop, i, frame);
        if (!encoder->add(frame)) {
            // why may be null; the message is set only when the caller gave one. A failed add
            // returns without calling finish.
            if (why)
                *why = "encoding failed";
            return false;
        }
    }
    if (!encoder->finish()) {
        if (why)
            *why = "the file cannot be written";
        return false;
    }
    return true;
}

}  // namespace mirelva::movie
