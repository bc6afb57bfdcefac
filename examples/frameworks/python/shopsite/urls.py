from django.urls import path

from . import views

urlpatterns = [
    path("", views.shop, name="shop"),
    path("partner/order", views.partner_order, name="partner_order"),
]
