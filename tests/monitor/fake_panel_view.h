// A PanelView that keeps control texts and enabled states in memory, so the panel's logic can
// be driven and inspected without a window.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "monitor/monitor_panel.h"
#include "monitor/tagmon_resource.h"

class FakePanelView : public PanelView {
  public:
    void setText(int controlId, const char* text) override {
        texts_[controlId] = text;
        ++writes_[controlId];
    }
    void getText(int controlId, char* buffer, int capacity) override {
        std::string text = texts_[controlId];
        // The reader's default address must never be used: only loopback leaves a test.
        if (controlId == IDC_READER_IP && text.rfind("127.", 0) != 0) {
            ADD_FAILURE() << "start pressed with reader address " << text;
            text = "127.255.255.254";
        }
        std::snprintf(buffer, static_cast<size_t>(capacity), "%s", text.c_str());
    }
    void enable(int controlId, bool enabled) override {
        enabled_[controlId] = enabled;
        ++writes_[controlId];
    }
    void startTimer() override { timerRunning_ = true; }
    void stopTimer() override { timerRunning_ = false; }
    void repaintCell(int controlId) override { repainted_.insert(controlId); }

    // What the operator types.
    void type(int controlId, const std::string& text) { texts_[controlId] = text; }

    std::string text(int controlId) const {
        auto found = texts_.find(controlId);
        return found == texts_.end() ? std::string() : found->second;
    }
    // Controls start enabled, as in the template.
    bool enabled(int controlId) const {
        auto found = enabled_.find(controlId);
        return found == enabled_.end() || found->second;
    }
    bool touched(int controlId) const { return writes_.count(controlId) != 0; }
    bool timerRunning() const { return timerRunning_; }
    bool repainted(int controlId) const { return repainted_.count(controlId) != 0; }
    void forgetRepaints() { repainted_.clear(); }

  private:
    std::map<int, std::string> texts_;
    std::map<int, bool> enabled_;
    std::map<int, int> writes_;
    std::set<int> repainted_;
    bool timerRunning_ = false;
};
