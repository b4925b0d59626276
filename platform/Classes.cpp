/*
 * Keeps TComponent's owner links in step: a child joins its owner's list when built, and its
 * destructor leaves it, so an owner deleting children sees its list shrink.
 */
#include "platform/Classes.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner)
{
    if (owner)
        owner->insertComponent(this);
}

TComponent::~TComponent()
{
    // Destroy what we still own, last inserted first; each child detaches itself.
    while (!m_components.empty())
        delete m_components.back();
    if (m_owner)
        m_owner->removeComponent(this);
}

void TComponent::insertComponent(TComponent* child)
{
    // Set here so the child's destructor knows which list to leave.
    child->m_owner = this;
    m_components.push_back(child);
}

void TComponent::removeComponent(TComponent* child)
{
    m_components.erase(std::remove(m_components.begin(), m_components.end(), child), m_components.end());
    child->m_owner = nullptr;
}
