// The compressor and audio-format choosers.
#include "dialogs/ChooserDialogs.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/listbox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

namespace {

// Builds two modal choosers straight from wxWidgets controls and turns the user's selection into
// an index into the caller's options. Both fill a list, preselect an entry, run ShowModal and read
// the controls back while the dialog object still exists, and both give nullopt on cancel or when
// nothing is selected. The compressor chooser returns a quality along with the index, while the
// audio chooser writes the source back through its reference parameter.
std::string Thousands(unsigned value) {
    std::string digits = std::to_string(value);
    // Working from the right leaves the positions still to come unchanged: 1234567 takes a comma
    // at 4, then at 1, and becomes 1,234,567. The index is signed because a number under three
    // digits starts below zero.
    for (int i = int(digits.size()) - 3; i > 0; i -= 3)
        digits.insert(std::size_t(i), ",");
    return digits;
}

} // namespace

std::string DescribeAudioFormat(const platform::AudioFormatOption& f) {
    const char* channels = f.channels == 1 ? "Mono" : f.channels == 2 ? "Stereo" : "";
    std::string text =
        Thousands(f.samplesPerSec) + " Hz, " + std::to_string(f.bitsPerSample) + " Bit, ";
    // An empty word marks a count without a name, so 6 channels end in "6 Channels".
    return text + (*channels ? channels : std::to_string(f.channels) + " Channels");
}

std::optional<platform::CompressorChoice>
RunCompressorChooser(wxWindow* parent, const std::string& title,
                     const std::vector<platform::CompressorOption>& options, std::size_t initial) {
    wxDialog dialog(parent, wxID_ANY, title);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(&dialog, wxID_ANY, "Compressor:"), 0, wxALL, 8);
    wxArrayString names;
    for (const auto& o : options)
        names.Add(o.description);
    auto* list = new wxListBox(&dialog, wxID_ANY, wxDefaultPosition, wxSize(320, 180), names);
    // An initial index past the end selects the last entry. An empty list is skipped, since size()
    // - 1 would wrap around.
    if (!options.empty())
        list->SetSelection(int(std::min(initial, options.size() - 1)));
    sizer->Add(list, 1, wxLEFT | wxRIGHT | wxEXPAND, 8);
    auto* qualityLabel = new wxStaticText(&dialog, wxID_ANY, "Compression Quality:");
    sizer->Add(qualityLabel, 0, wxLEFT | wxRIGHT | wxTOP, 8);
    auto* quality = new wxSlider(&dialog, wxID_ANY, 75, 0, 100, wxDefaultPosition, wxDefaultSize,
                                 wxSL_HORIZONTAL | wxSL_LABELS);
    sizer->Add(quality, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    sizer->Add(dialog.CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
    dialog.SetSizerAndFit(sizer);

    // The quality applies where the codec has one, starting at its default.
    const auto follow = [&] {
        const int i = list->GetSelection();
        // With nothing selected i is -1, so its test must come before the indexing.
        const bool has = i >= 0 && options[std::size_t(i)].hasQuality;
        quality->Enable(has);
        qualityLabel->Enable(has);
        // Option qualities are a hundred times the slider's: 7500 puts it at 75. The division
        // drops the remainder, so a default of 7550 is returned as 7500.
        if (has)
            quality->SetValue(options[std::size_t(i)].defaultQuality / 100);
    };
    list->Bind(wxEVT_LISTBOX, [&](wxCommandEvent&) { follow(); });
    list->Bind(wxEVT_LISTBOX_DCLICK, [&](wxCommandEvent&) { dialog.EndModal(wxID_OK); });
    // SetSelection sends no event, so the first state has to be set by hand.
    follow();
    // The list takes the keys at once, so the arrows choose without a click.
    list->SetFocus();
    dialog.CentreOnParent();
    if (dialog.ShowModal() != wxID_OK || list->GetSelection() < 0)
        return std::nullopt;
    // For a codec without a quality this still carries the disabled slider's last position.
    return platform::CompressorChoice{std::size_t(list->GetSelection()), quality->GetValue() * 100};
}

std::optional<std::size_t>
RunAudioFormatChooser(wxWindow* parent, const std::string& title,
                      const std::vector<platform::AudioFormatOption>& options,
                      platform::AudioSources& sources) {
    wxDialog dialog(parent, wxID_ANY, title);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(new wxStaticText(&dialog, wxID_ANY, "Source:"), 0, wxLEFT | wxRIGHT | wxTOP, 8);
    wxArrayString sourceNames;
    for (const auto& name : sources.names)
        sourceNames.Add(wxString::FromUTF8(name));
    auto* source = new wxChoice(&dialog, wxID_ANY, wxDefaultPosition, wxSize(260, -1), sourceNames);
    if (sources.chosen < sources.names.size())
        source->SetSelection(int(sources.chosen));
    sizer->Add(source, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    sizer->Add(new wxStaticText(&dialog, wxID_ANY, "Format:"), 0, wxALL, 8);
    wxArrayString names;
    for (const auto& o : options)
        names.Add(DescribeAudioFormat(o));
    auto* choice = new wxChoice(&dialog, wxID_ANY, wxDefaultPosition, wxSize(260, -1), names);
    if (!options.empty())
        choice->SetSelection(0);
    sizer->Add(choice, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
    sizer->Add(dialog.CreateSeparatedButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxEXPAND, 8);
    dialog.SetSizerAndFit(sizer);
    choice->SetFocus();
    dialog.CentreOnParent();
    if (dialog.ShowModal() != wxID_OK || choice->GetSelection() < 0)
        return std::nullopt;
    // Written only after OK, so cancelling leaves the caller's source as it was.
    if (source->GetSelection() >= 0)
        sources.chosen = std::size_t(source->GetSelection());
    return std::size_t(choice->GetSelection());
}
