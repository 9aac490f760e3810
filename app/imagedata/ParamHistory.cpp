/*
 * Steps back and forth through parameter records held on two stacks. undo and redo move one record
 * across, then applyTop has the new top processed and hands it to the dialog. Adding a record
 * drops whatever could still be redone.
 */
#include "imagedata/ParamHistory.h"

#include "imagedata/QxImageData.h"

ParamHistory::ParamHistory(QxImageData* imageData) : m_capacity(1000), m_imageData(imageData) {}

ParamHistory::~ParamHistory()
{
    clearAll();
}

void ParamHistory::add(piParam p)
{
    clearRedo();
    if (m_undo.size() < m_capacity)
        m_undo.push(p);
}

void ParamHistory::applyTop()
{
    // A copy: the preview's progress callback lets events through, and the
    // stacks may change under a reference.
    piParam current = m_undo.top();
    if (m_imageData) {
        m_imageData->doProc(&current);
        m_imageData->updateParams(&current);
    }
}

int ParamHistory::undo()
{
    // With A below B, undo moves B across and applies A. A lone A stays, so applyTop has a top to
    // read.
    if (m_undo.size() <= 1)
        return 0;
    m_redo.push(m_undo.pop());
    applyTop();
    return 1;
}

int ParamHistory::redo()
{
    if (m_redo.isEmpty())
        return 0;
    m_undo.push(m_redo.pop());
    applyTop();
    return 1;
}

void ParamHistory::clearUndo() { m_undo.clear(); }
void ParamHistory::clearRedo() { m_redo.clear(); }

void ParamHistory::clearAll()
{
    clearUndo();
    clearRedo();
}

int ParamHistory::status() const
{
    return (m_undo.size() > 1 ? CanUndo : 0) | (m_redo.isEmpty() ? 0 : CanRedo);
}
