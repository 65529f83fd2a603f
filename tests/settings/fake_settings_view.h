// A SettingsView that keeps control texts, combobox lists, addresses and enabled states in
// memory and behaves as the Win32 controls do where the logic could tell the difference.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "settings/readercfg_resource.h"
#include "settings/settings_window.h"

class FakeSettingsView : public SettingsView {
  public:
    FakeSettingsView() { texts_[IDC_VERSION] = " "; }  // as the template has it

    void setText(int controlId, const char* text) override {
        texts_[controlId] = text;
        ++writes_[controlId];
    }
    void getText(int controlId, char* buffer, int capacity) override {
        std::string text = texts_[controlId];
        // A drop-down list shows the selected entry, or nothing.
        if (combos_.count(controlId)) text = selectedText(controlId);
        std::snprintf(buffer, static_cast<size_t>(capacity), "%s", text.c_str());
    }
    void enable(int controlId, bool enabled) override {
        enabled_[controlId] = enabled;
        ++writes_[controlId];
    }
    void addItem(int comboId, const char* text) override { combos_[comboId].items.push_back(text); }
    void select(int comboId, int index) override {
        Combo& combo = combos_[comboId];
        bool inList = index >= 0 && index < static_cast<int>(combo.items.size());
        combo.selection = inList ? index : -1;
    }
    int selection(int comboId) override { return combos_[comboId].selection; }
    void setAddress(int controlId, std::uint32_t address) override {
        addresses_[controlId] = {address, false};
    }
    bool getAddress(int controlId, std::uint32_t* address) override {
        *address = addresses_[controlId].first;
        return !addresses_[controlId].second;
    }
    void startTimer() override { timerRunning_ = true; }
    void stopTimer() override { timerRunning_ = false; }
    // The box is modal: its message loop goes on ticking the window's timer, which a test
    // plays with `whileBoxOpen`.
    void showMessage(const char* text, const char* caption) override {
        messages_.emplace_back(text, caption);
        if (whileBoxOpen) {
            std::function<void()> inside = std::move(whileBoxOpen);
            whileBoxOpen = nullptr;
            inside();
        }
    }
    std::function<void()> whileBoxOpen;

    // What the operator does.
    void choose(int comboId, int index) { select(comboId, index); }
    void typeAddress(int controlId, std::uint32_t address) { setAddress(controlId, address); }
    void blankAddressField(int controlId) { addresses_[controlId].second = true; }
    // The window whose buttons press() works.
    void connect(SettingsWindow& window) { window_ = &window; }
    // A disabled button cannot be pressed.
    void press(int buttonId) {
        if (enabled(buttonId)) window_->command(buttonId);
    }

    std::string text(int controlId) const {
        auto found = texts_.find(controlId);
        return found == texts_.end() ? std::string() : found->second;
    }
    bool touched(int controlId) const { return writes_.count(controlId) != 0; }
    // Controls start enabled, as in the template.
    bool enabled(int controlId) const {
        auto found = enabled_.find(controlId);
        return found == enabled_.end() || found->second;
    }
    std::vector<std::string> items(int comboId) { return combos_[comboId].items; }
    std::string selectedText(int comboId) {
        Combo& combo = combos_[comboId];
        return combo.selection < 0 ? std::string() : combo.items[combo.selection];
    }
    std::uint32_t address(int controlId) { return addresses_[controlId].first; }
    bool timerRunning() const { return timerRunning_; }
    const std::vector<std::pair<std::string, std::string>>& messages() const { return messages_; }

  private:
    struct Combo {
        std::vector<std::string> items;
        int selection = -1;
    };
    std::map<int, std::string> texts_;
    std::map<int, bool> enabled_;
    std::map<int, int> writes_;
    std::map<int, Combo> combos_;
    std::map<int, std::pair<std::uint32_t, bool>> addresses_;  // value, a field is blank
    std::vector<std::pair<std::string, std::string>> messages_;
    bool timerRunning_ = false;
    SettingsWindow* window_ = nullptr;
};
