/*
 * Draws a gizmo's figure stroke by stroke in immediate mode and gives the caller back its enable
 * flags, current colour, polygon mode and model-view matrix.
 */
#include "render/GizmoDraw.h"

#include <GL/gl.h>

#include "mapping/Gizmo.h"
#include "mapping/GizmoFigure.h"
#include "project/Preferences.h"

void DrawGizmo(const Gizmo& gizmo) {
    const std::vector<GizmoStroke> figure = GizmoFigure(gizmo.type);
    if (figure.empty()) return;
    const Preferences& prefs = ThePreferences();
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_POLYGON_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    // The matrix mode is not among the pushed attributes, so model-view is still selected on
    // return.
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Multiplied onto the caller's matrix, so a point goes from gizmo to model to camera space.
    // The matrix must lie in memory in the column order OpenGL reads.
    glMultMatrixf(&gizmo.xform.m[0][0]);
    for (const GizmoStroke& stroke : figure) {
        const Point3f& c = stroke.color == GizmoColor::kNormal ? prefs.gizmoNormal
                           : stroke.color == GizmoColor::kSeam ? prefs.gizmoSeam
                                                               : prefs.gizmoCorner;
        glColor3f(c.x, c.y, c.z);
        GLenum mode = GL_LINES;
        switch (stroke.kind) {
            case GizmoStroke::kLineLoop:
                mode = GL_LINE_LOOP;
                break;
            case GizmoStroke::kLineStrip:
                mode = GL_LINE_STRIP;
                break;
            case GizmoStroke::kLines:
                mode = GL_LINES;
                break;
            case GizmoStroke::kTriangle:
                mode = GL_TRIANGLES;
                break;
        }
        glBegin(mode);
        for (const Point3f& v : stroke.points) glVertex3f(v.x, v.y, v.z);
        glEnd();
    }
    glPopMatrix();
    glPopAttrib();
}
