#pragma once
// Registers the geometry tools' panels and preview controllers by class name.
void registerGeometryPanelClasses();
