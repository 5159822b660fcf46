// The character movie in the main window's lower pane: the player's latest picture, fitted into
// the pane with its proportions kept and the pane's sides filled by repeating the picture's edge
// columns. The movie plays only while the view is shown, from its first picture each time.
#pragma once

#include <QWidget>
#include <atomic>
#include <memory>
#include <string>

#include "movie/MoviePlayer.h"

namespace mirelva::movie::ui {

class MovieView final : public QWidget {
    Q_OBJECT
  public:
    MovieView(std::string stoppedMovie, std::string playingMovie, QWidget* parent = nullptr);
    ~MovieView() override;

    MoviePlayer& player() { return *m_player; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void pictureChanged();

    std::atomic<bool> m_repaintPending{false};
    // Last, so that its thread ends before anything it reports to goes.
    std::unique_ptr<MoviePlayer> m_player;
};

}  // namespace mirelva::movie::ui
