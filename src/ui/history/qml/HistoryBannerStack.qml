import QtQuick
import QtQuick.Layouts
import Velka.Components
import Velka.History

// The import banner above the re-transcription banner.
ColumnLayout {
    id: root
    required property HistoryScreenPresenter presenter
    spacing: 8
    visible: presenter.showsAnyBanner

    ImportBannerView {
        Layout.fillWidth: true
        visible: root.presenter.hasImportBanner
        title: root.presenter.importBanner.title
        subtitle: root.presenter.importBanner.subtitle
        symbolName: root.presenter.importBanner.symbolName
        bannerStyle: root.presenter.importBanner.style
        primaryActionTitle: root.presenter.importBanner.primaryActionTitle
        secondaryActionTitle: root.presenter.importBanner.secondaryActionTitle
        hasSecondaryAction: root.presenter.importBanner.hasSecondaryAction
        onPrimaryAction: root.presenter.importBannerPrimary()
        onSecondaryAction: root.presenter.importBannerSecondary()
    }
    ImportBannerView {
        Layout.fillWidth: true
        visible: root.presenter.hasTranscriptionBanner
        title: root.presenter.transcriptionBanner.title
        subtitle: root.presenter.transcriptionBanner.subtitle
        symbolName: root.presenter.transcriptionBanner.symbolName
        bannerStyle: root.presenter.transcriptionBanner.style
        primaryActionTitle: root.presenter.transcriptionBanner.primaryActionTitle
        secondaryActionTitle: root.presenter.transcriptionBanner.secondaryActionTitle
        hasSecondaryAction: root.presenter.transcriptionBanner.hasSecondaryAction
        onPrimaryAction: root.presenter.transcriptionBannerPrimary()
        onSecondaryAction: root.presenter.transcriptionBannerSecondary()
    }
}
