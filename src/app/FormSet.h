#pragma once

#include <memory>

class TEmailForm;
class TInstructionForm;
class TMainForm;
class TPrnFrm;
class TsentMsgForm;

// Every window of the program, created hidden in a fixed order at start-up and
// living until the end. The main window is the first.
class FormSet {
public:
    FormSet();
    ~FormSet();

    FormSet(const FormSet &) = delete;
    FormSet &operator=(const FormSet &) = delete;

    TMainForm &mainForm() const { return *MainForm; }
    TPrnFrm &prnFrm() const { return *PrnFrm; }
    TEmailForm &emailForm() const { return *EmailForm; }
    TInstructionForm &instructionForm() const { return *InstructionForm; }
    TsentMsgForm &sentMsgForm() const { return *sentMsgForm_; }

private:
    std::unique_ptr<TMainForm> MainForm;
    std::unique_ptr<TPrnFrm> PrnFrm;
    std::unique_ptr<TEmailForm> EmailForm;
    std::unique_ptr<TInstructionForm> InstructionForm;
    std::unique_ptr<TsentMsgForm> sentMsgForm_;
};
