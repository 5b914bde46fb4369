// The capture view: the capture and recording commands with their enabling
// rules, the last still picture drawn on a scrollable canvas, the frame pump
// that turns every tick of a 67 ms timer into one recorded frame, and the
// hand-over of a dragged recording area.
#pragma once

#include "capture/RecordingStatus.h"
#include "capture/VistrelDoc.h"
#include "platform/window/MainWindow.h"

#include <chrono>
#include <memory>
#include <string>
#include <wx/docview.h>
#include <wx/timer.h>

class CVistrelCanvas;

class CVistrelView : public wxView, public CView {
public:
    CVistrelView();
    ~CVistrelView() override;

    CVistrelDoc* GetDocument() const;
    // Makes the canvas in the document's frame.
    bool OnCreate(wxDocument* doc, long flags) override;
    // Scroll sizes, the frame pump's timer and the document.
    void OnInitialUpdate();
    // The gray area with its outline, the still picture at (0, 0), and a
    // scroll range that follows the picture; also for printing.
    void OnDraw(wxDC* dc) override;
    bool OnClose(bool deleteWindow) override;
    // The canvas is being destroyed with its frame, which may outlive the view or not.
    void ForgetCanvas() { m_canvas = nullptr; }
    // The caption: the document's title, " - ", and the frame's own title.
    void OnChangeFilename() override;

    // The frame pump.
    void OnTimer(UINT_PTR nIDEvent);
    void OnLButtonUp(UINT nFlags, CPoint point);
    LRESULT SendMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    void OnCaptureScreen();
    void OnCaptureVideo();
    void OnCaptureSettings();
    void OnFileSave();
    // Puts the still on the clipboard as a picture.
    void OnEditCopy();
    void OnRecordStart();
    void OnRecordPause();
    void OnRecordStop();

    bool OnUpdateCaptureScreen() const;
    bool OnUpdateCaptureVideo() const;
    bool OnUpdateFileSave() const;
    // As Save: whenever a still is held.
    bool OnUpdateEditCopy() const;
    bool OnUpdateRecordStart() const;
    bool OnUpdateRecordPause() const;
    bool OnUpdateRecordStop() const;
    // The selection window is open: an area or a window is being chosen.
    bool Selecting() const;

    int m_nImageWidth = 0;
    int m_nImageHeight = 0;
    CVistrelDoc* m_pDoc = nullptr;

private:
    // Readies the screen's source, then opens the selection window, unless
    // the screen cannot be captured.
    void StartSelection(int mode);
    void OpenSelection(int mode, const std::string& unavailable);
    void PumpFrame();
    void ShowRecordingStatus();
    void OnTimerEvent(wxTimerEvent& event);
    int PeriodsPassed() const;
    void ScheduleTick();
    void RestartTicks();
    void EndFrameTime();
    void BindCommands();

    std::unique_ptr<wxTimer> m_timer; // made at the initial update, when an event loop runs
    // While a tick runs, its own time; between ticks, the next one's.
    std::chrono::steady_clock::time_point m_nextTick;
    // The periods the running tick stands for: one, more after a stall.
    int m_ticksDue = 1;
    // The running tick comes from the timer's cadence (not a direct call).
    bool m_bTimedTick = false;
    // The running tick took frames: the cadence it keeps must not break.
    bool m_bKeepCadence = false;
    // Set while a tick runs: ticks that arrive during its message boxes wait.
    bool m_bInTick = false;
    // Pause was chosen: no frame is taken any more, and the sound stops at
    // the next tick, where the last frame's time ends.
    bool m_bPausePending = false;
    // The screen's source is being readied for a selection.
    bool m_bPreparing = false;
    CVistrelCanvas* m_canvas = nullptr;
    RecordingStatus m_status;

    wxDECLARE_DYNAMIC_CLASS(CVistrelView);
};
