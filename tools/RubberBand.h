#pragma once

// The rubber band of the selection tools: the rectangle a box drag spans,
// drawn by the window that hosts the viewport.
//
// A tool sends notification 3 (kNotifyRubberBand) with a pointer to a
// RubberBandRect as argument. The drawing behaves as an inversion: sending a
// rectangle draws it, sending the same rectangle again erases it, so a drag
// step erases the old rectangle and draws the new one (RubberBandDrag does
// exactly that). A repaint of the viewport erases the band as well. An
// empty rectangle (no width or no height once its corners are sorted)
// draws nothing.
//
// The display windows keep one RubberBandState each and show the rectangle
// it reports (an OpenGL window cannot invert its pixels, so the band is an
// overlay widget there, and in texture windows for the same look).

#include <cstdint>

#include "kernel/Point2i.h"

class Viewport;

// Client coordinates; right and bottom are the far corner (not sorted).
struct RubberBandRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;

    bool operator==(const RubberBandRect&) const = default;
};

// The rectangle with left <= right and top <= bottom.
RubberBandRect SortedRect(const RubberBandRect& r);
bool IsEmptyRect(const RubberBandRect& r);

// Sends the rectangle from a to b to the viewport's window (notification 3).
void DrawRubberBand(Viewport* viewport, const Point2i& a, const Point2i& b);

// The drag of a rubber band: Start at button down, Move at each drag step
// (erases the old band and draws the new one when the point moved), Erase
// to take the band away without a repaint.
class RubberBandDrag {
  public:
    void Start(Viewport* viewport, const Point2i& point);
    void Move(const Point2i& point);
    void Erase();

    Viewport* viewport = nullptr;
    Point2i start, current;
    bool drawn = false;  // a non-empty band is on the screen
};

// What a display window shows for the notifications it received: the
// inversion drawing done with a rectangle that is either shown or not.
class RubberBandState {
  public:
    // Applies one notification; true when what is shown changed.
    bool Toggle(const RubberBandRect& r);
    // The window repainted: the band is gone. True when one was shown.
    bool Clear();

    bool visible = false;
    RubberBandRect shown;  // sorted; meaningful while visible
};
