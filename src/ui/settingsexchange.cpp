// The settings exchange of the panel base: Receive, Default, Open, Save,
// Undo and Send, the same for every device. What differs per device is its
// exchange row (TSettingsExchangeRow), its declared blocks (TSettingsState)
// and a few hooks (see ui/devicepanel.h).
//
// Send writes only what the page shows and only images with real values.
// The device's check before sending (where it has one) runs on the edit
// images; when it changed shown values the page shows them and asks, and
// "Нет" puts the edit images and the page back as they were. An RS-485
// block nobody edited goes out with the device's current values. The
// refusals say why; the progress of the writes is shown by the reply
// dispatch.
#include <algorithm>
#include <vector>

#include "common/devicesettingsfile.h"
#include "link/deviceprofile.h"
#include "ui/devicepanel.h"

namespace kelvora {

namespace {

// The images of the blocks a settings file carries, one after the other.
std::vector<uint16_t> JoinImages(const std::vector<TSettingsBlock>& blocks, bool edit) {
    std::vector<uint16_t> image;
    for (const TSettingsBlock& b : blocks) {
        if (b.file.empty()) continue;
        const std::span<uint16_t> from = edit ? b.edit : b.file;
        image.insert(image.end(), from.begin(), from.end());
    }
    return image;
}

}  // namespace

void TDevicePanel::UseSettingsExchange(const TSettingsExchangeRow& row, TPanelLoggingOptions* logging) {
    exchange_ = true;
    row_ = row;
    logging_ = logging;
}

bool TDevicePanel::Arrived(uint16_t block) const { return device && device->Arrived(block); }

bool TDevicePanel::Arrived(uint16_t block, uint16_t first, uint16_t count) const {
    return device && device->Arrived(block, first, count);
}

uint32_t TDevicePanel::ArrivalRun() const { return device ? device->ArrivalRun() : 0; }

void TDevicePanel::ShowSettingsSource() {
    if (!SettingsPageFilled()) {
        ShowSettingsSourceNone();
        return;
    }
    switch (settings_.Source()) {
    case TSettingsSource::Device:
        if (settings_.SettingsReal())
            ShowSettingsFromDevice();
        else
            ShowSettingsSourceNone();
        break;
    case TSettingsSource::File: ShowSettingsFromFile(settingsFile_); break;
    default: ShowSettingsSourceNone(); break;
    }
}

void TDevicePanel::TakeDeviceSettings() {
    for (TSettingsBlock& b : settings_.Blocks()) {
        std::copy(b.read.begin(), b.read.end(), b.edit.begin());
        b.Take(TSettingsSource::Device, SettingsBlockReceived(b.block));
    }
}

QString TDevicePanel::MissingFileRows() const {
    if (!row_.file || settings_.Source() != TSettingsSource::File) return QString();
    const QStringList& keys = row_.file->Layout().keys;
    QStringList missing;
    size_t at = 0;
    for (const TSettingsBlock& b : settings_.Blocks()) {
        if (b.file.empty()) continue;
        for (size_t k = 0; k < b.file.size(); ++k)
            if (!b.fileHeld[k] && qsizetype(at + k) < keys.size()) missing << keys[qsizetype(at + k)].trimmed();
        at += b.file.size();
    }
    if (missing.isEmpty()) return QString();
    return kSettingsFileRowsMissing + missing.join(QStringLiteral(", "));
}

bool TDevicePanel::LinkValid(std::span<const uint16_t> link) const {
    return link.size() >= 3 && link[0] >= 1 && link[0] <= 247 && link[1] <= row_.linkBaudMax && (link[2] >> 8) <= 2 &&
           (link[2] & 0xFF) <= 2;
}

void TDevicePanel::tbtnSettingsReceiveClick() {
    if (!exchange_) return;
    if (RefuseUnavailable() || RefuseSettingsAction(TSettingsAction::Receive)) return;
    if (!row_.receiveNotYet.isEmpty()) {
        for (const TSettingsBlock& b : settings_.Blocks()) {
            if (SettingsBlockReceived(b.block)) continue;
            Message(row_.receiveNotYet);
            return;
        }
    }
    // No request goes out: the read images hold what the polling last delivered.
    TakeDeviceSettings();
    if (logging_) logging_->TakeActive();
    settingsFile_.clear();
    RefreshSettingsPage();
    ShowSettingsSource();
}

void TDevicePanel::tbtnSettingsOpenClick() {
    if (!exchange_ || !row_.file) return;
    const QString path = ChooseSettingsFile(false, kSettingsFileFilter);
    if (path.isEmpty()) return;
    // Rows the file does not name keep the values of the last file opened.
    // A row that no file has named so far holds no real value: its block
    // is then not real, and Send names what is missing.
    std::vector<uint16_t> image = JoinImages(settings_.Blocks(), false);
    std::vector<bool> lacking;
    const TSettingsLoad result = row_.file->Load(
        path, image.data(), image.size(),
        [this](const QString& text, const QString& caption) { Ask(text, TPanelButtons::Ok, caption); }, &lacking);
    if (result != TSettingsLoad::Loaded) return;
    size_t at = 0;
    for (TSettingsBlock& b : settings_.Blocks()) {
        if (!b.file.empty()) {
            std::copy(image.begin() + ptrdiff_t(at), image.begin() + ptrdiff_t(at + b.file.size()), b.file.begin());
            for (size_t k = 0; k < b.file.size(); ++k)
                if (at + k >= lacking.size() || !lacking[at + k]) b.fileHeld[k] = true;
            at += b.file.size();
            std::copy(b.file.begin(), b.file.end(), b.edit.begin());
            b.Take(TSettingsSource::File, b.FileReal());
        } else if (b.role == TSettingsRole::Link) {
            // A settings file carries no line settings: those stay the device's.
            std::copy(b.read.begin(), b.read.end(), b.edit.begin());
            b.Take(TSettingsSource::Device, SettingsBlockReceived(b.block));
        }
    }
    if (logging_) logging_->TakeActive();
    settingsFile_ = path;
    RefreshSettingsPage();
    ShowSettingsSource();
}

void TDevicePanel::tbtnSettingsSaveClick() {
    if (!exchange_ || !row_.file) return;
    const QString path = ChooseSettingsFile(true, kSettingsFileFilter);
    if (path.isEmpty()) return;
    // The edit images as they are (Send checks, not Save).
    const std::vector<uint16_t> image = JoinImages(settings_.Blocks(), true);
    bool real = true;
    for (const TSettingsBlock& b : settings_.Blocks())
        if (!b.file.empty() && !b.real) real = false;
    row_.file->Save(
        WithIniExtension(path), real || row_.saveUnreal ? image.data() : nullptr, image.size(),
        [this](const QString& text, const QString& caption) { return Ask(text, TPanelButtons::YesNo, caption); },
        [this](const QString& text, const QString& caption) { Ask(text, TPanelButtons::Ok, caption); });
}

void TDevicePanel::tbtnSettingsCompareClick() {
    if (exchange_ && !row_.compareText.isEmpty()) Message(row_.compareText);
}

void TDevicePanel::tbtnSettingsDefaultClick() {
    if (!exchange_) return;
    if (RefuseUnavailable()) return;
    if (!Ask(kSettingsDefaultQuestion, TPanelButtons::YesNo) || !row_.defaults) return;
    if (RefuseSettingsAction(TSettingsAction::Default)) return;
    LoadSettingsDefaults();
    for (TSettingsBlock& b : settings_.Blocks())
        if (b.role == TSettingsRole::Settings) b.Take(TSettingsSource::Defaults, true);
    RefreshSettingsPage();
    // The page holds neither the device's nor a file's settings now.
    ShowSettingsSource();
}

void TDevicePanel::tbtnSettingsUndoClick() {
    if (!exchange_ || !row_.undo) return;
    const bool fromFile = settings_.Source() == TSettingsSource::File;
    for (TSettingsBlock& b : settings_.Blocks()) {
        if (b.role == TSettingsRole::OnRequest) continue;
        if (fromFile && !b.file.empty()) {
            std::copy(b.file.begin(), b.file.end(), b.edit.begin());
            b.Take(TSettingsSource::File, b.FileReal());
        } else {
            std::copy(b.read.begin(), b.read.end(), b.edit.begin());
            b.Take(TSettingsSource::Device, SettingsBlockReceived(b.block));
        }
    }
    RefreshSettingsPage();
    ShowSettingsSource();
}

bool TDevicePanel::DefaultsOffered() const {
    QToolButton* defaults = SettingsButton(kSettingsDefault);
    return serviceView_ || std::find(serviceControls_.begin(), serviceControls_.end(), defaults) == serviceControls_.end();
}

void TDevicePanel::tbtnSettingsSendClick() {
    if (!exchange_) return;
    if (RefuseUnavailable() || RefuseSettingsAction(TSettingsAction::Send)) return;
    // Only images with real values leave the program.
    if (!settings_.SettingsReal()) {
        // Only what the user can do in the view and mode shown is offered.
        const QString& text = !DefaultsOffered() && !row_.nothingToSendWithoutDefaults.isEmpty()
                                  ? row_.nothingToSendWithoutDefaults
                                  : row_.nothingToSend;
        Message(text + MissingFileRows());
        return;
    }
    // The device's check runs on the edit images; what it changed is shown
    // and asked before anything goes out, and "Нет" puts everything back.
    std::vector<std::vector<uint16_t>> before;
    for (const TSettingsBlock& b : settings_.Blocks()) before.emplace_back(b.edit.begin(), b.edit.end());
    const int place = SettingsPagePlace();
    auto restore = [&] {
        for (size_t k = 0; k < before.size(); ++k)
            std::copy(before[k].begin(), before[k].end(), settings_.Blocks()[k].edit.begin());
    };
    const int changed = CheckSettingsBeforeSend();
    if (changed < 0) {
        restore();
        return;
    }
    if (changed > 0) {
        RefreshSettingsPage();
        SetSettingsPagePlace(place);
        if (!Ask(CheckedQuestion(changed), TPanelButtons::YesNo)) {
            restore();
            RefreshSettingsPage();
            SetSettingsPagePlace(place);
            return;
        }
    }
    std::vector<uint16_t> blocks;
    std::vector<TSettingsBlock*> marks;
    QStringList notes;
    for (TSettingsBlock& b : settings_.Blocks()) {
        if (!b.sent) continue;
        switch (b.role) {
        case TSettingsRole::Settings: blocks.push_back(b.block); break;
        case TSettingsRole::Link:
            // Line settings nobody edited are the device's as they are now:
            // received in this run, never a copy from an earlier one.
            if (!b.Edited()) {
                if (!SettingsBlockReceived(b.block)) {
                    notes << kSettingsLinkNotRead;
                    break;
                }
                std::copy(b.read.begin(), b.read.end(), b.edit.begin());
                b.Take(TSettingsSource::Device, true);
                ShowSettingsBlock(b.block);
            }
            if (!b.real)
                notes << kSettingsLinkNotRead;
            else if (!LinkValid(b.edit))
                notes << kSettingsLinkInvalid;
            else
                blocks.push_back(b.block);
            break;
        case TSettingsRole::OnRequest:
            if (!b.marked) break;
            if (!b.real) {
                notes << kSettingsOnRequestNotRead;
                break;
            }
            blocks.push_back(b.block);
            marks.push_back(&b);
            break;
        }
    }
    // The device's bundle encodes the blocks from their edit images and
    // queues them, in the order of the declared blocks.
    if (!device || !device->QueueWrite(blocks)) {
        Message(kUnavailableText);
        return;
    }
    for (TSettingsBlock* b : marks) b->marked = false;
    // The poll cycle may reach the first write only seconds later (a long
    // pass over a large pack): the progress window says at once that the
    // settings are on their way, and the acknowledgements then fill it.
    for (const TSettingsBlock& b : settings_.Blocks()) {
        if (b.role != TSettingsRole::Settings || std::find(blocks.begin(), blocks.end(), b.block) == blocks.end())
            continue;
        device->ShowWriteUnderWay(b.block, kSavingSettingsCaption);
        break;
    }
    for (const QString& note : notes) Message(note);
    // The logging options edited on the logging sheet take effect.
    if (logging_ && logging_->Commit() && storeSettings) storeSettings();
}

}  // namespace kelvora
